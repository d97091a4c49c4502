// The in-place write: reserve, write, cut, sync, and the old bytes kept to
// be written back if any of it fails.
#include "host/posix/in_place.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "host/posix/posix_errors.h"
#include "host/posix/posix_calls.h"

int WriteAllAt(int fd, const char* bytes, size_t count, off_t offset)
{
    while (count > 0) {
        size_t put = 0;
        if (int error = SysWriteAt(fd, bytes, count, offset, put))
            return WriteFailure(fd, error);
        if (put == 0)
            return ENOSPC;
        bytes += put;
        count -= put;
        offset += static_cast<off_t>(put);
    }
    return 0;
}

namespace {

int CutTo(int fd, size_t size)
{
    return SysTruncate(fd, static_cast<off_t>(size));
}

// Puts the old bytes back over what the new ones may have reached, and the
// old length, once; a failure here cannot be answered any better.
void WriteOldBytesBack(int fd, const std::string& old, size_t reached)
{
    WriteAllAt(fd, old.data(), std::min(old.size(), reached), 0);
    CutTo(fd, old.size());
    SysSync(fd);
}

}  // namespace

int ReadWholeFile(int fd, std::string& bytes, struct stat& info, size_t most, bool askAgain)
{
    if (int error = SysFileStat(fd, info))
        return error;
    bytes.clear();
    struct stat now = info;
    // To the size told, then asked again: another program may be writing
    // it meanwhile. No read is made at the end itself, which fusefat takes
    // badly: a later write through the descriptor lands elsewhere.
    for (;;) {
        size_t size = std::min(static_cast<size_t>(std::max<off_t>(now.st_size, 0)), most);
        while (bytes.size() < size) {
            size_t done = bytes.size();
            bytes.resize(size);
            size_t got = 0;
            int error = SysReadAt(fd, &bytes[done], size - done, static_cast<off_t>(done), got);
            bytes.resize(done + got);
            if (error != 0)
                return error;
            if (got == 0)
                return 0;
        }
        if (bytes.size() >= most || !askAgain)
            return 0;
        if (int error = SysFileStat(fd, now))
            return error;
        if (static_cast<size_t>(std::max<off_t>(now.st_size, 0)) <= bytes.size())
            return 0;
    }
}

int HoldsExactly(int fd, const std::string& bytes, bool& same)
{
    same = false;
    struct stat info {};
    if (int error = SysFileStat(fd, info))
        return error;
    if (static_cast<uint64_t>(info.st_size) != bytes.size())
        return 0;
    char piece[16384];
    for (size_t at = 0; at < bytes.size();) {
        size_t got = 0;
        if (int error = SysReadAt(fd, piece, std::min(sizeof piece, bytes.size() - at), static_cast<off_t>(at), got))
            return error;
        if (got == 0 || bytes.compare(at, got, piece, got) != 0)
            return 0;
        at += got;
    }
    if (int error = SysFileStat(fd, info))
        return error;
    same = static_cast<uint64_t>(info.st_size) == bytes.size();
    return 0;
}

int OpenAnew(int fd, int flags, int& anew)
{
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    int error = SysOpen(path, flags, 0, anew);
    // Without /proc, the descriptor itself serves, by a copy.
    if (error == ENOENT)
        error = SysDuplicate(fd, anew);
    return error;
}

int CheckSizeLimit(size_t size)
{
    rlimit limit {};
    if (int error = SysFileSizeLimit(limit))
        return error;
    return limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur ? EFBIG : 0;
}

int ReserveLength(int fd, size_t length)
{
    return SysReserve(fd, static_cast<off_t>(length));
}

bool CannotReserve(int error)
{
    // fusefat answers EINVAL to a reservation that keeps the size.
    return error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

int GrowByWriting(int fd, const std::string& old, const std::string& content)
{
    if (content.size() <= old.size())
        return 0;
    size_t from = old.empty() ? 0 : old.size() - 1;
    std::string part = old.substr(from) + content.substr(old.size());
    int error = WriteAllAt(fd, part.data(), part.size(), static_cast<off_t>(from));
    if (error != 0)
        UndoGrowth(fd, old);
    return error;
}

void UndoGrowth(int fd, const std::string& old)
{
    WriteOldBytesBack(fd, old, old.size());
}

int WriteInPlace(int writer, const std::string& old, const std::string& content)
{
    int error = WriteAllAt(writer, content.data(), content.size(), 0);
    if (error == 0 && content.size() < old.size())
        error = CutTo(writer, content.size());
    if (error == 0)
        error = SysSync(writer);
    // Everything is on the disk or back as it was: the close loses nothing.
    if (error != 0)
        WriteOldBytesBack(writer, old, content.size());
    return error;
}
