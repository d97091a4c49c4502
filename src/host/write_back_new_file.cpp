// A new file put at a name that holds nothing: made whole beside it in
// the likeness of a model, synced, and moved to the name by a rename that
// never replaces. The name holds nothing or the whole file, at any moment.
#include "host/write_back.h"

#include "host/write_back_ways.h"

namespace {

// The answer of a new file that could not be made like its model.
DosStatus NotMade(uint8_t cause)
{
    return WithCause(DosAnswer(DosAccessDenied), cause);
}

DosStatus MakeWithRights(HostFile& file, const std::string& content)
{
    RightsTaken rights(file);
    if (DosFailed(rights.status))
        return rights.status;
    DosStatus status{};
    switch (PrepareNewFile(file, content, status)) {
    case NewFile::Ready:
        break;
    case NewFile::NoPlace:
        return NotMade(CauseNoPlaceForNew);
    case NewFile::NotLike:
        return NotMade(status.cause != CauseUntold ? status.cause : uint8_t{CauseNotLikeModel});
    case NewFile::Failed:
        return status;
    }
    HostStep moved;
    {
        EndingSignalsHeld held(file);
        moved = HostMoveIn(file, HostName::Beside, false);
    }
    if (moved.kind == HostStepKind::NotHere)
        return NotMade(CauseNoPlaceForNew);
    if (moved.kind == HostStepKind::Failed)
        return moved.status;
    // The file is at its name now; only its durability is in question.
    status = HostSyncDirectory(file);
    if (DosFailed(status))
        status.fileLeft = FileReplaced;
    return status;
}

}  // namespace

DosStatus MakeNewFile(HostFile& file, const std::string& content)
{
    DosStatus status = MakeWithRights(file, content);
    DropNewFile(file);
    HostEndWriteBack(file);
    return status;
}
