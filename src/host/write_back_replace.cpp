// The replace way: the content goes to a new file beside the file, which
// is given what the old one has, synced, exchanged with the name, and kept
// only where what came out is the file read, byte for byte.
#include "host/write_back_ways.h"
#include "host/write_back_looks.h"

namespace {

// The new file could not keep everything after all: it goes, and the
// content goes in place.
Replaced TurnToInPlace(HostFile& file)
{
    DropNewFile(file);
    return Replaced::InPlace;
}

// A step that may find the new file cannot have what it needs here: it
// goes, and the step is told by notHere.
NewFile AfterStep(HostFile& file, const HostStep& step, NewFile notHere, DosStatus& status)
{
    if (step.kind == HostStepKind::NotHere) {
        DropNewFile(file);
        status.cause = step.status.cause;
        return notHere;
    }
    status = step.status;
    return step.kind == HostStepKind::Done ? NewFile::Ready : NewFile::Failed;
}


// Whether name holds the file read, the file holds its bytes as read, and
// it still has what the new file was given.
DosStatus HoldsTheFileRead(HostFile& file, HostName name, const FileAsRead& asRead, bool& holds)
{
    DosStatus status = HostNameHolds(file, name, HostSlot::File, holds);
    if (!DosFailed(status) && holds)
        status = HoldsBytesAsRead(file, HostSlot::File, asRead, holds);
    if (!DosFailed(status) && holds)
        status = HostStillAsGiven(file, name == HostName::Aside, holds);
    return status;
}

// What came out of the exchange is not the file read: it goes back under
// its name, and the new file, found back under its own, is removed. The
// old file stays aside where it cannot go back.
Replaced ExchangeBack(HostFile& file, DosStatus& status)
{
    if (DosFailed(status = HostExchangeBack(file)))
        return Replaced::OldBeside;
    // Only what is seen to be the new file is removed, its lock held until
    // it is gone.
    bool ours = false;
    if (!DosFailed(HostNameHolds(file, HostName::Beside, HostSlot::Beside, ours)) && ours)
        DropNewFile(file);
    HostCloseSlot(file, HostSlot::Beside);
    return Replaced::Changed;
}

// Where the file system cannot exchange: the last look immediately before
// a plain rename, which leaves the window between the two.
Replaced RenameOver(HostFile& file, const FileAsRead& asRead, DosStatus& status)
{
    bool holds = false;
    if (DosFailed(status = HoldsTheFileRead(file, HostName::File, asRead, holds)) || !holds)
        return DosFailed(status) ? Replaced::Failed : Replaced::Changed;
    HostStep moved = HostMoveIn(file, HostName::Beside, true);
    if (moved.kind == HostStepKind::NotHere)
        return TurnToInPlace(file);
    status = moved.status;
    return moved.kind == HostStepKind::Done ? Replaced::Done : Replaced::Failed;
}

// The host moved the old file aside and could not put the new one at the
// name: the old one goes back, or failing that the new one takes the name.
// Where neither can, both stay as they are for the next run to put back.
Replaced FinishHalfWay(HostFile& file)
{
    if (HostMoveIn(file, HostName::Aside, false).kind == HostStepKind::Done)
        return Replaced::Failed;
    if (HostMoveIn(file, HostName::Beside, false).kind == HostStepKind::Done)
        return Replaced::OldBeside;
    HostCloseSlot(file, HostSlot::Beside);
    return Replaced::SetAside;
}

// Exchanges the new file with the name, then checks that what came out is
// the file read, its bytes unchanged; the old file is removed only then.
Replaced ExchangeWithName(HostFile& file, const FileAsRead& asRead, DosStatus& status)
{
    HostExchange exchanged = HostExchangeWithName(file);
    status = exchanged.status;
    switch (exchanged.kind) {
    case HostExchangeKind::NoExchangeHere:
        return RenameOver(file, asRead, status);
    case HostExchangeKind::Refused:
        return TurnToInPlace(file);
    case HostExchangeKind::NameGone:
        return Replaced::Changed;
    case HostExchangeKind::HalfWay:
        return FinishHalfWay(file);
    case HostExchangeKind::Failed:
        return Replaced::Failed;
    case HostExchangeKind::Done:
        break;
    }
    // From here to the end nothing takes memory (nor, on POSIX, a
    // descriptor): a look that fails puts the old file back.
    bool holds = false;
    DosStatus looked = HoldsTheFileRead(file, HostName::Aside, asRead, holds);
    if (DosFailed(looked) || !holds) {
        Replaced back = ExchangeBack(file, status);
        if (back == Replaced::Changed && DosFailed(looked)) {
            status = looked;
            return Replaced::Failed;
        }
        return back;
    }
    // The old file is removed; one that cannot be goes back, so that
    // nothing is left beside the file.
    DosStatus removed = HostRemoveName(file, HostName::Aside);
    if (DosFailed(removed)) {
        if (ExchangeBack(file, status) == Replaced::OldBeside)
            return Replaced::OldBeside;
        status = removed;
        return Replaced::Failed;
    }
    return Replaced::Done;
}

}  // namespace

NewFile PrepareNewFile(HostFile& file, const std::string& content, DosStatus& status)
{
    NewFile made = AfterStep(file, HostMakeBeside(file), NewFile::NoPlace, status);
    if (made == NewFile::Ready)
        made = AfterStep(file, HostGiveOwner(file), NewFile::NotLike, status);
    if (made != NewFile::Ready)
        return made;
    if (DosFailed(status = WriteAllAt(file, HostSlot::Beside, 0, content.data(), content.size())))
        return NewFile::Failed;
    if ((made = AfterStep(file, HostGiveAttributes(file), NewFile::NotLike, status)) != NewFile::Ready)
        return made;
    return DosFailed(status = HostSync(file, HostSlot::Beside)) ? NewFile::Failed : NewFile::Ready;
}

Replaced ReplaceFile(HostFile& file, const std::string& content, const FileAsRead& asRead, DosStatus& status)
{
    switch (PrepareNewFile(file, content, status)) {
    case NewFile::Ready:
        break;
    case NewFile::Failed:
        return Replaced::Failed;
    default:
        return Replaced::InPlace;
    }
    // The last look before the exchange: the name, the file, and what the
    // new file was given of it.
    bool holds = false, same = false;
    status = HostNameHolds(file, HostName::File, HostSlot::File, holds);
    if (!DosFailed(status) && holds)
        status = LooksAsRead(file, asRead, same);
    if (!DosFailed(status) && holds && same)
        status = HostStillAsGiven(file, false, same);
    if (DosFailed(status) || !holds || !same)
        return DosFailed(status) ? Replaced::Failed : Replaced::Changed;
    Replaced done;
    {
        EndingSignalsHeld held(file);
        done = ExchangeWithName(file, asRead, status);
    }
    if (done != Replaced::Done && done != Replaced::OldBeside)
        return done;
    // The new content is in place now; only its durability is in question.
    DosStatus synced = HostSyncDirectory(file);
    if (!DosFailed(status))
        status = synced;
    return done;
}
