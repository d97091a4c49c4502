// The answers of the host's DOS services and of the primitives under them,
// in DOS terms.
#pragma once

#include <cstdint>

// DOS error codes as function 59h (extended error) reports them. The host
// layer hands only these up; no host error code leaves src/host/.
enum DosErrorCode : uint16_t {
    DosOk = 0,
    DosFileNotFound = 0x02,
    DosPathNotFound = 0x03,
    DosTooManyOpenFiles = 0x04,
    DosAccessDenied = 0x05,
    DosInvalidHandle = 0x06,
    DosOutOfMemory = 0x08,
    DosInvalidDrive = 0x0F,
    DosNoMoreFiles = 0x12,
    DosGeneralFailure = 0x1F,   // a refusal DOS has no other class for
    DosSharingViolation = 0x20,
    DosLockViolation = 0x21,
    DosDiskFull = 0x27,         // DOS 4+: insufficient disk space
    DosCannotMake = 0x52,       // no room for a directory entry
    DosFailOnInt24 = 0x53,      // a critical error that its handler failed
    DosBadName = 0x7B,          // the host refuses the name (too long for it)
};

// Critical device error codes as interrupt 24h reports them in DI.
enum DosCriticalCode : uint8_t {
    CriticalWriteProtected = 0x00,
    CriticalUnknownUnit = 0x01,
    CriticalNotReady = 0x02,
    CriticalBadMedia = 0x07,
    CriticalOutOfPaper = 0x09,
    CriticalWriteFault = 0x0A,
    CriticalGeneralFailure = 0x0C,
};

struct DosCriticalError {
    uint8_t code = CriticalGeneralFailure;
    bool diskDevice = true;     // false for a character device
    uint16_t extended = DosOk;  // extended error at the time, 20h/21h for a sharing or lock conflict
};

// What a failed write-back left of the file, where that is not the old
// file as it was, so that the words of the failure can be true.
enum DosFileLeft : uint8_t {
    FileAsItWas = 0,  // untouched, or its old bytes put back
    FileReplaced,     // the new content is in place, but may not survive a power cut
    FileMayBeTorn,    // written in place, and its old bytes could not all be put back
    FileSetAside,     // the old file set aside, the name empty: the next run puts it back
};

// Why a call failed, where the host knows more than its DOS answer says:
// each cause has its own words and its own fix (runtime/sysop_words.cpp).
enum DosCause : uint8_t {
    CauseUntold = 0,
    CauseReadOnly,           // the file has no write bit, as DOS's read-only attribute
    CauseNotPlainFile,       // a directory, a FIFO, a socket or a device
    CauseOwnedByAnother,     // the file's owner is not the directory's, whose rights the run has there
    CauseNotTheUsers,        // this user may not open the file, in a directory that is another user's
    CauseRightsOfAnother,    // ... in the run's own directory, where the run took another user's rights
    CauseDirectoryRefused,   // the way holds a directory the run refuses to work in
    CauseUnknownUserAbove,   // ... refused as a user's whom the user database does not know
    CauseLinkRefused,        // a symbolic link that the run may not follow
    CauseLinkToNothing,      // a symbolic link whose target is missing stands at the name
    CauseRightsNotTaken,     // the rights of the directory's owner could not be taken
    CauseNoHandles,          // no file handle free
    CauseNoMemory,           // no memory left for the call
    CauseLockHeld,           // another program holds a lock on the file
    CauseDirectoryLocked,    // another program holds a lock on the file's directory
    CauseInUse,              // another program has the file open without sharing it
    CauseChangedSinceRead,   // another program changed the file after it was read, or made it
    CauseGoneSinceRead,      // the file read was removed or renamed since
    CauseNoPlaceForNew,      // no new file may be made beside the name
    CauseNotLikeModel,       // a new file cannot be given the model's owner, group or attributes
    CauseNotLikeModelAsUser, // ... by the user whose rights the run took for the directory
    CauseWriteTakesRights,   // in place, a write would take the file's set-ID bits or capability away
                             // (it has another link, or is reached through one)
    CauseWriteTakesRightsHere,    // ... in place for another reason
    CauseCapabilityBeyondRights,  // a file capability the run's rights may not give
    CauseJournalNoRoom,      // the state directory's disk has no room for the journal
    CauseTwoEntries,         // two entries match the name, and neither is taken
};

// The result of a host call: the DOS error class and the extended error
// (function 59h). A sharing or lock conflict reports DosAccessDenied with
// extended DosSharingViolation or DosLockViolation. A device failure answers DosFailOnInt24, as DOS does when its interrupt
// 24h handler answers "fail", with the critical error beside it: the caller
// above the host raises it.
struct DosStatus {
    uint16_t error = DosOk;
    uint16_t extended = DosOk;
    DosCriticalError critical{};
    uint8_t fileLeft = FileAsItWas;  // a write-back's failure: what it left of the file
    uint8_t cause = CauseUntold;
};

// The answer of a call whose extended error is the error itself, as it is
// but for sharing and lock conflicts.
constexpr DosStatus DosAnswer(uint16_t error) { return DosStatus{error, error}; }

inline bool DosFailed(DosStatus status) { return status.error != DosOk; }

// The answer with its cause told.
constexpr DosStatus WithCause(DosStatus status, uint8_t cause)
{
    status.cause = cause;
    return status;
}

// Whether the answer is a device failure, its critical error in it.
inline bool DosDeviceFailed(DosStatus status) { return status.error == DosFailOnInt24; }

