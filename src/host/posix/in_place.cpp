// The in-place write: reserve, write, cut, sync, and the old bytes kept to
// be written back if any of it fails.
#include "host/posix/in_place.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "host/posix/host_errors.h"
#include "host/posix/posix_calls.h"

namespace {

// Writes all of bytes at offset: 0 or the errno. A write that stores
// nothing is a full disk.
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

// The size limit of the process (ulimit -f) would stop a write part way,
// after old bytes were overwritten: a file that would pass it is refused
// whole, as a full disk.
int CheckSizeLimit(size_t size)
{
    rlimit limit {};
    if (int error = SysFileSizeLimit(limit))
        return error;
    return limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur ? EFBIG : 0;
}

// Reserves the disk space of the new length, holes of the old content
// included. A sparse ftruncate would reserve nothing. Where the file system
// cannot reserve (FAT), the part beyond the old end is written first: it
// overwrites nothing. It starts at the old last byte, written as it is,
// since fusefat refuses a write that starts at the very end of a file.
// fallocate itself is asked, so that such a file system says so: glibc's
// posix_fallocate would write a zero byte into each block instead, old
// ones included.
int ReserveLength(int fd, const std::string& old, const std::string& content)
{
    if (content.empty())
        return 0;
    int error = SysAllocate(fd, static_cast<off_t>(content.size()));
    if (error == 0)
        return 0;
    if (error != EOPNOTSUPP && error != ENOSYS)
        return error;
    if (content.size() <= old.size())
        return 0;
    size_t from = old.empty() ? 0 : old.size() - 1;
    std::string part = old.substr(from) + content.substr(old.size());
    // Through a descriptor of its own: fusefat puts a write through one
    // that has read the file at the wrong place.
    int writer = -1;
    if (int failure = OpenAnew(fd, O_RDWR, writer))
        return failure;
    error = WriteAllAt(writer, part.data(), part.size(), static_cast<off_t>(from));
    int closed = SysClose(writer);
    return error != 0 ? error : closed;
}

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

int ReadWholeFile(int fd, std::string& bytes, struct stat& info)
{
    if (int error = SysFileStat(fd, info))
        return error;
    bytes.assign(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        size_t got = 0;
        if (int error = SysReadAt(fd, &bytes[done], bytes.size() - done, static_cast<off_t>(done), got))
            return error;
        if (got == 0)
            break;
        done += got;
    }
    bytes.resize(done);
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

int WriteInPlace(int fd, const std::string& old, const std::string& content)
{
    int error = CheckSizeLimit(content.size());
    if (error != 0)
        return error;

    error = ReserveLength(fd, old, content);
    // Once the reservation has made the file longer, a descriptor opened
    // after it writes the rest (fusefat: see OpenAnew).
    int writer = -1;
    int opened = OpenAnew(fd, O_RDWR, writer);
    int target = writer >= 0 ? writer : fd;
    if (error == 0)
        error = opened;
    if (error != 0) {
        // A reservation can fail part way and leave the file longer.
        WriteOldBytesBack(target, old, 0);
    } else {
        error = WriteAllAt(target, content.data(), content.size(), 0);
        if (error == 0 && content.size() < old.size())
            error = CutTo(target, content.size());
        if (error == 0)
            error = SysSync(target);
        if (error != 0)
            WriteOldBytesBack(target, old, content.size());
    }
    // Everything is on the disk or back as it was: the close loses nothing.
    if (writer >= 0)
        SysClose(writer);
    return error;
}
