#include "support/error_numbers.h"

#include "runtime/errors.h"

// How the host's answers become the run's numbers. The host layer
// (src/host/) gives the DOS answer for each errno; these tables give the
// number for each DOS answer:
//
//   answer                          open read  open write  create  reopen  read/write/close
//   file not found (2)                 53      (creates)     53      53        75
//   path not found (3)                 76         76         67      67        75
//   access denied (5)                  75         75         75      75        75
//   5 as sharing/lock (20h/21h)        70         70         70      70        70
//   5 with no directory entry (52h)    75         75         67      75        75
//   out of memory (8)                   7          7          7       7        75
//   host refuses the name (7Bh)        64         64         64      64        75
//   no such drive (0Fh)                68         68         68      68        75
//   disk full (27h)                    53         67         67      67        61
//   any other code (4 among them)      53         67         67      67        75
//
// A failure on a character device is 57. Critical device errors go by
// NumberForCritical, whatever the call.

namespace {

bool IsSharingConflict(DosStatus status)
{
    return status.extended == DosSharingViolation || status.extended == DosLockViolation;
}

int16_t NumberForOpenAnswer(DosStatus status, int16_t otherwise)
{
    switch (status.error) {
    case DosAccessDenied:
        return IsSharingConflict(status) ? 70 : 75;
    case DosOutOfMemory:
        return 7;
    case DosBadName:
        return 64;
    case DosInvalidDrive:
        return 68;
    default:
        return otherwise;
    }
}

}  // namespace

int16_t NumberForOpenRead(DosStatus status)
{
    if (status.error == DosPathNotFound)
        return 76;
    return NumberForOpenAnswer(status, 53);
}

int16_t NumberForOpenWrite(DosStatus status)
{
    if (status.error == DosPathNotFound)
        return 76;
    return NumberForOpenAnswer(status, 67);
}

int16_t NumberForCreate(DosStatus status)
{
    if (status.error == DosCannotMake || status.extended == DosCannotMake)
        return 67;
    if (status.error == DosFileNotFound)
        return 53;
    return NumberForOpenAnswer(status, 67);
}

// 52 for an empty name, 68 for no such drive, 64 for a name DOS refuses.
int16_t NumberForName(DosStatus status)
{
    switch (status.error) {
    case DosFileNotFound:
        return 52;
    case DosInvalidDrive:
        return 68;
    default:
        return 64;
    }
}

int16_t NumberForReopen(DosStatus status)
{
    if (status.error == DosFileNotFound)
        return 53;
    return NumberForOpenAnswer(status, 67);
}

int16_t NumberForTransfer(DosStatus status, bool characterDevice)
{
    if (status.error == DosDiskFull)
        return 61;
    if (characterDevice)
        return 57;
    return IsSharingConflict(status) ? 70 : 75;
}

int16_t NumberForCritical(const DosCriticalError& critical)
{
    if (critical.extended == DosSharingViolation || critical.extended == DosLockViolation)
        return 70;
    switch (critical.code) {
    case CriticalWriteProtected:
        return 70;
    case CriticalUnknownUnit:
        return 68;
    case CriticalOutOfPaper:
        return 27;
    case CriticalWriteFault:
        return 25;
    case CriticalNotReady:
        return critical.diskDevice ? 71 : 24;
    case CriticalBadMedia:
        return critical.diskDevice ? 72 : 57;
    default:
        return 57;
    }
}

namespace {

struct CauseWords {
    uint8_t cause;
    Say words;
};

// Each cause the host tells, and its words.
const CauseWords WordsOfCauses[] = {
    {CauseReadOnly, Say::FileReadOnly},
    {CauseNotPlainFile, Say::NotPlainFile},
    {CauseOwnedByAnother, Say::FileOfAnotherOwner},
    {CauseNotTheUsers, Say::DirectoryOfAnotherUser},
    {CauseRightsOfAnother, Say::RightsOfAnotherUser},
    {CauseDirectoryRefused, Say::RefusedAbove},
    {CauseUnknownUserAbove, Say::UnknownUserAbove},
    {CauseLinkRefused, Say::LinkRefused},
    {CauseLinkToNothing, Say::LinkToNothing},
    {CauseRightsNotTaken, Say::RightsNotTaken},
    {CauseNoHandles, Say::NoHandles},
    {CauseNoMemory, Say::NoMemoryForFile},
    {CauseLockHeld, Say::LockHeld},
    {CauseDirectoryLocked, Say::DirectoryLocked},
    {CauseInUse, Say::InUse},
    {CauseChangedSinceRead, Say::ChangedSinceRead},
    {CauseGoneSinceRead, Say::GoneSinceRead},
    {CauseNoPlaceForNew, Say::NoPlaceForNew},
    {CauseNotLikeModel, Say::NotLikeModel},
    {CauseNotLikeModelAsUser, Say::NotLikeModelAsUser},
    {CauseWriteTakesRights, Say::WriteTakesRights},
    {CauseJournalNoRoom, Say::JournalNoRoom},
    {CauseWriteTakesRightsHere, Say::WriteTakesRightsHere},
    {CauseCapabilityBeyondRights, Say::CapabilityBeyondRights},
    {CauseTwoEntries, Say::TwoEntries},
};

}  // namespace

Say WordsFor(DosStatus status)
{
    switch (status.fileLeft) {
    case FileReplaced:
        return Say::LeftReplaced;
    case FileMayBeTorn:
        return Say::LeftMayBeTorn;
    case FileSetAside:
        return Say::LeftSetAside;
    default:
        break;
    }
    if (DosDeviceFailed(status) && status.critical.code == CriticalWriteProtected)
        return Say::WriteProtected;
    for (const CauseWords& row : WordsOfCauses)
        if (row.cause == status.cause)
            return row.words;
    return Say::Meaning;
}

void RaiseIfDeviceFailed(DosStatus status)
{
    if (DosDeviceFailed(status))
        RaiseError(NumberForCritical(status.critical), WordsFor(status));
}

void RaiseIfFailed(DosStatus status, int16_t (*numberFor)(DosStatus))
{
    RaiseIfDeviceFailed(status);
    if (DosFailed(status))
        RaiseError(numberFor(status), WordsFor(status));
}
