// The words for the operator on standard error, beside the error numbers:
// one line for every refusal, warning and failure of the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class Say {
    // The run ends, nothing written.
    DirectoryNotSet,
    SettingsMissing,
    SettingWithoutValue,
    MarkHidesSetting,
    LinuxLineEnds,
    NoZone,
    ControlZone,
    TagPresent,
    TagPresentInMaster,
    NameTooLong,
    MasterNameRefused,
    MasterIsSchedule,
    DirectoryRefused,
    DirectoryOfUnknownUser,
    NoMemoryReserve,
    // The run goes on.
    SpaceZone,
    ByteOrderMark,
    LooksLikeUtf8,
    LooksLikeUtf8InMaster,
    JournalPutBack,
    JournalUnfinished,
    JournalLeftAlone,
    JournalNotKept,
    JournalInTheWay,
    JournalUnreadable,
    JournalOfAnother,
    JournalNotARunsOwn,
    JournalTooLarge,
    JournalOtherFormat,
    JournalNotRemoved,
    JournalOfGoneFile,
    SyncsNothing,
    OldFileBeside,
    NewFileLeft,
    ReplaceUndone,
    LeftOverRemoved,
    LeftOverLeftAlone,
    LeftOverHeld,
    LeftOverNotItsOwn,
    LeftOverNotRemoved,
    NewFileAlone,
    UnknownExitSetting,
    PutBackNotTagged,
    MadeFromMaster,
    // The fixes that end a line above: on POSIX, and on Windows.
    RewriteFix,
    MasterFromTaggedFix,
    LineEndsOnWindows,
    MarkOnWindows,
    Cp437OnWindows,
    UntagOnWindows,
    MasterFromTaggedOnWindows,
    // A failure report: the frame, the step it arose in, the number's
    // meaning or the words of a cause of its own, and a hint on the drive.
    Failure,
    Reading,
    ReadingMaster,
    Searching,
    Writing,
    Ending,
    Meaning,
    MasterMeaning,
    ReadBoundPassed,
    DriveIsHostRoot,
    // In place of the meaning, where the failure left the file otherwise
    // than as it was.
    LeftReplaced,
    LeftMayBeTorn,
    LeftSetAside,
    // In place of the meaning, the cause the host told.
    FileReadOnly,
    NotPlainFile,
    FileOfAnotherOwner,
    DirectoryOfAnotherUser,
    RightsOfAnotherUser,
    RefusedAbove,
    UnknownUserAbove,
    LinkRefused,
    LinkToNothing,
    RightsNotTaken,
    NoHandles,
    NoMemoryForFile,
    LockHeld,
    DirectoryLocked,
    InUse,
    WriteProtected,
    ChangedSinceRead,
    GoneSinceRead,
    NoPlaceForNew,
    NotLikeModel,
    NotLikeModelAsUser,
    WriteTakesRights,
    JournalNoRoom,
    WriteTakesRightsHere,
    CapabilityBeyondRights,
    TwoEntries,
};

// The words with "{name}" standing for what the run fills in. The meaning
// of a number without words of its own points to the manual.
std::string SysopWords(Say say, int16_t number = 0);

// The words with every "{name}" of the fields replaced by its value.
std::string FilledWords(std::string words, const std::vector<std::pair<std::string, std::string>>& fields);

// For a run that has no memory to take: the words as the table holds them,
// and the words with "{name}" filled in, control bytes of the value shown
// as "?", into the caller's buffer, cut to its size. The filled words'
// length is returned.
const char* WordsAsTheyStand(Say say, int16_t number = 0);
size_t FillWordsInto(char* buffer, size_t size, std::string_view words, std::string_view name,
                     std::string_view value);
