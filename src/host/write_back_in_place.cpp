// The in-place way: the length reserved, a look, the journal of the old
// bytes seen there made durable, the last look, then the write through a
// descriptor opened before the looks, so that no call stands between the
// last look and the first byte written.
#include <algorithm>
#include <cstdint>

#include "host/write_back_journal.h"
#include "host/write_back_looks.h"
#include "host/write_back_ways.h"

namespace {

// The old bytes and length put back over what the new ones may have
// reached, once; a failure here cannot be answered any better.
void WriteOldBytesBack(HostFile& file, HostSlot slot, const std::string& old, size_t reached)
{
    WriteAllAt(file, slot, 0, old.data(), std::min(old.size(), reached));
    HostCutAt(file, slot, old.size());
    HostSync(file, slot);
}

// Where the length cannot be reserved, the part of a longer content beyond
// the old end is written first: it overwrites nothing. It starts at the old
// last byte, written as it is, since fusefat refuses a write that starts at
// the very end of a file. A failure cuts the file back to its old size.
DosStatus GrowByWriting(HostFile& file, const std::string& old, const std::string& content)
{
    if (content.size() <= old.size())
        return DosStatus{};
    size_t from = old.empty() ? 0 : old.size() - 1;
    std::string part = old.substr(from) + content.substr(old.size());
    DosStatus status = WriteAllAt(file, HostSlot::Writer, from, part.data(), part.size());
    if (DosFailed(status))
        WriteOldBytesBack(file, HostSlot::Writer, old, old.size());
    return status;
}

// The content written over the file through Writer, cut to its length and
// synced; on any failure the old bytes go back once.
DosStatus WriteOver(HostFile& file, const std::string& old, const std::string& content)
{
    DosStatus status = WriteAllAt(file, HostSlot::Writer, 0, content.data(), content.size());
    if (!DosFailed(status) && content.size() < old.size())
        status = HostCutAt(file, HostSlot::Writer, content.size());
    if (!DosFailed(status))
        status = HostSync(file, HostSlot::Writer);
    // Everything is on the disk or back as it was: the close loses nothing.
    if (DosFailed(status))
        WriteOldBytesBack(file, HostSlot::Writer, old, content.size());
    return status;
}

// The bytes changed once the last look found them unchanged: grown by
// writing where the length could not be reserved, through a descriptor of
// its own (fusefat puts a write through one that has read the file at the
// wrong place, and one that grew the file then reads it wrong), then
// written through Writer opened after that.
DosStatus ChangeFile(HostFile& file, bool byWriting, const std::string& old, const std::string& content)
{
    if (byWriting) {
        if (DosStatus status = HostOpenAnew(file, HostSlot::Writer, true); DosFailed(status))
            return status;
        DosStatus status = GrowByWriting(file, old, content);
        DosStatus closed = HostCloseSlot(file, HostSlot::Writer);
        if (DosFailed(status) || DosFailed(status = closed))
            return status;
        if (DosFailed(status = HostOpenAnew(file, HostSlot::Writer, true))) {
            WriteOldBytesBack(file, HostSlot::File, old, old.size());
            return status;
        }
    }
    return WriteOver(file, old, content);
}

// The last look before the first byte written: the name holds the file,
// the file, read through slot to its end, holds the bytes read, and it
// has no set-ID bit or capability that the write would take away, nor
// has it changed in any way while it was read.
DosStatus StillTheFileRead(HostFile& file, HostSlot slot, const std::string& old, const FileAsRead& asRead,
                           bool& same)
{
    DosStatus status = HostNameHolds(file, HostName::File, HostSlot::File, same);
    if (DosFailed(status) || !same)
        return status;
    HostRightsLook before, after;
    status = HostLookAtRights(file, true, before);
    same = !DosFailed(status) && !before.takes;
    if (!same)
        return status;
    std::string now;
    status = ReadWhole(file, slot, now, old.size() + 1);
    same = !DosFailed(status) && now == old && SameBytes(asRead, now);
    if (same)
        status = HostLookAtRights(file, false, after);
    same = same && !DosFailed(status) && !after.takes && after.stamp == before.stamp &&
           after.stampFraction == before.stampFraction;
    return status;
}

// After a failed write: whether the old bytes are back, as far as the
// file can still be read through a descriptor of its own (fusefat shows an
// older one the file as it was when that one was opened).
bool HoldsOldBytes(HostFile& file, const std::string& old)
{
    bool same = false;
    bool read = !DosFailed(HostOpenAnew(file, HostSlot::Anew, false)) &&
                !DosFailed(HoldsExactly(file, HostSlot::Anew, old, same));
    HostCloseSlot(file, HostSlot::Anew);
    return read && same;
}

// The journal kept from before the first byte to after the sync, and the
// looks on either side of its making.
DosStatus WriteWithJournal(HostFile& file, bool byWriting, const std::string& old, const std::string& content,
                           const FileAsRead& asRead, bool& changed, bool& torn)
{
    HostSlot looking = byWriting ? HostSlot::File : HostSlot::Writer;
    bool same = false;
    KeptJournal journal;
    DosStatus status = StillTheFileRead(file, looking, old, asRead, same);
    if (!DosFailed(status) && same && !DosFailed(status = SaveJournal(file, old, content, journal))) {
        // A change while the journal was made: the look once more, last.
        if (DosFailed(status = StillTheFileRead(file, looking, old, asRead, same)) || !same)
            DropJournal(file, journal);
        else if (!DosFailed(status = ChangeFile(file, byWriting, old, content)))
            DropJournal(file, journal);
        else if (journal.place != nullptr)
            UndoFromJournal(file, old, journal);
    }
    changed = !same && !DosFailed(status);
    if (DosFailed(status) && same)
        torn = !HoldsOldBytes(file, old);
    return status;
}

// The in-place write, only to the file read, unchanged. Where the length
// cannot be reserved (FAT), the file is grown by writing after the
// journal. The ending signals are held from the reservation until the
// file is old or new again.
DosStatus WriteInPlaceUnchanged(HostFile& file, const std::string& content, const FileAsRead& asRead, bool& changed,
                                bool& torn)
{
    bool holds = false, same = false;
    DosStatus status = HostNameHolds(file, HostName::File, HostSlot::File, holds);
    if (!DosFailed(status) && holds)
        status = LooksAsRead(file, asRead, same);
    if (DosFailed(status) || (changed = !holds || !same))
        return status;
    if (DosFailed(status = HostFitsSizeLimit(file, content.size())))
        return status;
    std::string old;
    size_t most = asRead.known ? static_cast<size_t>(asRead.identity.size) + 1 : SIZE_MAX;
    if (DosFailed(status = ReadWhole(file, HostSlot::File, old, most, false)))
        return status;

    EndingSignalsHeld held(file);
    HostStep reserved;
    if (content.size() > old.size()) {
        // The reservation takes set-ID bits and a capability away as a
        // write does: one given meanwhile is looked for just before.
        HostRightsLook look;
        if (DosFailed(status = HostLookAtRights(file, true, look)) || (changed = look.takes))
            return status;
        reserved = HostReserve(file, HostSlot::File, content.size());
    }
    if (reserved.kind == HostStepKind::Failed)
        return reserved.status;
    bool byWriting = reserved.kind == HostStepKind::NotHere;
    if (!byWriting && DosFailed(status = HostOpenAnew(file, HostSlot::Writer, true)))
        return status;
    status = WriteWithJournal(file, byWriting, old, content, asRead, changed, torn);
    HostCloseSlot(file, HostSlot::Writer);
    return status;
}

}  // namespace

DosStatus WriteInPlace(HostFile& file, const std::string& content, const FileAsRead& asRead)
{
    bool changed = false, torn = false;
    DosStatus status = WriteInPlaceUnchanged(file, content, asRead, changed, torn);
    if (changed)
        return ChangedSinceRead();
    if (torn)
        status.fileLeft = FileMayBeTorn;
    return status;
}
