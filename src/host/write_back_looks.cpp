// The reads, writes and looks of a file during its write-back.
#include "host/write_back_looks.h"

#include <algorithm>

DosStatus WriteAllAt(HostFile& file, HostSlot slot, uint64_t offset, const char* bytes, size_t count)
{
    while (count > 0) {
        size_t put = 0;
        if (DosStatus status = HostWriteAt(file, slot, offset, bytes, count, put); DosFailed(status))
            return status;
        // A call that succeeds yet stores nothing would leave count as it is and the loop without
        // an end, so it is turned into a failure here.
        if (put == 0)
            return DosAnswer(DosDiskFull);
        bytes += put;
        count -= put;
        offset += put;
    }
    return DosStatus{};
}

DosStatus ReadWhole(HostFile& file, HostSlot slot, std::string& bytes, size_t most, bool askAgain)
{
    uint64_t told = 0;
    if (DosStatus status = HostSizeOf(file, slot, told); DosFailed(status))
        return status;
    bytes.clear();
    for (;;) {
        // The smaller is taken in 64 bits, before the cast, so a size beyond size_t is capped by
        // most and not cut short.
        size_t size = static_cast<size_t>(std::min<uint64_t>(told, most));
        while (bytes.size() < size) {
            size_t done = bytes.size();
            bytes.resize(size);
            size_t got = 0;
            DosStatus status = HostReadAt(file, slot, done, &bytes[done], size - done, got);
            // Shrunk back to what came, so a short read leaves no filler bytes and the next turn
            // goes on at the new end.
            bytes.resize(done + got);
            // A file that shrank meanwhile gives got 0: the answer is success, with fewer bytes
            // than told.
            if (DosFailed(status) || got == 0)
                return status;
        }
        if (bytes.size() >= most || !askAgain)
            return DosStatus{};
        // Told 100 and read 100, then told 130: the next turn reads the 30 from offset 100. Growth
        // ends the loop only once the size told is no more than what is held.
        if (DosStatus status = HostSizeOf(file, slot, told); DosFailed(status) || told <= bytes.size())
            return status;
    }
}

DosStatus HoldsExactly(HostFile& file, HostSlot slot, const std::string& bytes, bool& same)
{
    // Stays false on every early return, so differing bytes come back as a success with same
    // false.
    same = false;
    uint64_t size = 0;
    if (DosStatus status = HostSizeOf(file, slot, size); DosFailed(status) || size != bytes.size())
        return status;
    char piece[16384];
    for (size_t at = 0; at < bytes.size();) {
        size_t got = 0;
        // 20000 bytes are compared as 16384, then 3616.
        DosStatus status = HostReadAt(file, slot, at, piece, std::min(sizeof piece, bytes.size() - at), got);
        if (DosFailed(status) || got == 0 || bytes.compare(at, got, piece, got) != 0)
            return status;
        at += got;
    }
    // Bytes added during the comparison would pass unseen otherwise, since only the first
    // bytes.size() are read.
    DosStatus status = HostSizeOf(file, slot, size);
    same = !DosFailed(status) && size == bytes.size();
    return status;
}

DosStatus LooksAsRead(HostFile& file, const FileAsRead& asRead, bool& same)
{
    FileIdentity now;
    DosStatus status = HostIdentityOf(file, HostSlot::File, now);
    same = !DosFailed(status) && (!asRead.known || now == asRead.identity);
    return status;
}

DosStatus HoldsBytesAsRead(HostFile& file, HostSlot slot, const FileAsRead& asRead, bool& same)
{
    // With nothing known of the file read there is nothing to differ from, so it counts as the
    // same.
    same = true;
    if (!asRead.known)
        return DosStatus{};
    if (asRead.bytesKept)
        return HoldsExactly(file, slot, asRead.bytes, same);
    uint64_t size = 0;
    DosStatus status = HostSizeOf(file, slot, size);
    same = !DosFailed(status) && size == asRead.identity.size;
    return status;
}

bool SameBytes(const FileAsRead& asRead, const std::string& bytes)
{
    if (!asRead.known)
        return true;
    // Other bytes of equal length pass here.
    if (!asRead.bytesKept)
        return bytes.size() == asRead.identity.size;
    return bytes == asRead.bytes;
}
