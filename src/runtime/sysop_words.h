// The words for the operator on standard error, beside the error numbers:
// one line for every refusal, warning and failure of the run.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum class Say {
    // The run ends, nothing written.
    DirectoryNotSet,
    SettingsMissing,
    LinuxLineEnds,
    NoZone,
    ControlZone,
    TagPresent,
    NameTooLong,
    DirectoryRefused,
    // The run goes on.
    SpaceZone,
    ByteOrderMark,
    LooksLikeUtf8,
    JournalPutBack,
    JournalUnfinished,
    JournalLeftAlone,
    JournalNotKept,
    JournalInTheWay,
    JournalUnreadable,
    OldFileBeside,
    UnknownExitSetting,
    // A failure report: the frame, the step it arose in and the number's
    // meaning.
    Failure,
    Reading,
    Searching,
    Writing,
    Ending,
    Meaning,
    // In place of the meaning, where the failure left the file otherwise
    // than as it was.
    LeftReplaced,
    LeftMayBeTorn,
};

// The words with "{name}" standing for what the run fills in. The meaning
// of a number without words of its own points to the manual.
std::string SysopWords(Say say, int16_t number = 0);

// The words with every "{name}" of the fields replaced by its value.
std::string FilledWords(std::string words, const std::vector<std::pair<std::string, std::string>>& fields);
