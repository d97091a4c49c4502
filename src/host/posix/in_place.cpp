// The in-place write: reserve, write, cut, sync, and the old bytes kept to
// be written back if any of it fails.
#include "host/posix/in_place.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "host/posix/posix_calls.h"

namespace {

// Writes all of bytes at offset: 0 or the errno. A write that stores
// nothing is a full disk.
int WriteAllAt(int fd, const char* bytes, size_t count, off_t offset)
{
    while (count > 0) {
        size_t put = 0;
        if (int error = SysWriteAt(fd, bytes, count, offset, put))
            return error;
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
// included. Where the file system cannot reserve, the part beyond the old
// end is written first: it overwrites nothing. A sparse ftruncate would
// reserve nothing.
int ReserveLength(int fd, const std::string& content, size_t oldSize)
{
    if (content.empty())
        return 0;
    int error = SysAllocate(fd, static_cast<off_t>(content.size()));
    if ((error == EOPNOTSUPP || error == ENOSYS) && content.size() > oldSize)
        return WriteAllAt(fd, content.data() + oldSize, content.size() - oldSize, static_cast<off_t>(oldSize));
    if (error == EOPNOTSUPP || error == ENOSYS)
        return 0;
    return error;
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

int WriteInPlace(int fd, const std::string& old, const std::string& content)
{
    int error = CheckSizeLimit(content.size());
    if (error != 0)
        return error;

    error = ReserveLength(fd, content, old.size());
    if (error != 0) {
        // A reservation can fail part way and leave the file longer.
        WriteOldBytesBack(fd, old, 0);
        return error;
    }
    error = WriteAllAt(fd, content.data(), content.size(), 0);
    if (error == 0 && content.size() < old.size())
        error = CutTo(fd, content.size());
    if (error == 0)
        error = SysSync(fd);
    if (error != 0)
        WriteOldBytesBack(fd, old, content.size());
    return error;
}
