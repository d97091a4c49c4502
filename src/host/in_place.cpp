// The in-place write: reserve, write, cut, sync, and the old bytes kept to
// be written back if any of it fails.
#include "host/in_place.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/host_errors.h"

namespace {

// Writes all of bytes at offset: 0 or the errno. A write that stores
// nothing is a full disk.
int WriteAllAt(int fd, const char* bytes, size_t count, off_t offset)
{
    while (count > 0) {
        ssize_t put = RetryInterrupted([&] { return pwrite(fd, bytes, count, offset); });
        if (put < 0)
            return errno;
        if (put == 0)
            return ENOSPC;
        bytes += put;
        count -= static_cast<size_t>(put);
        offset += put;
    }
    return 0;
}

// The size limit of the process (ulimit -f) would stop a write part way,
// after old bytes were overwritten: a file that would pass it is refused
// whole, as a full disk.
int CheckSizeLimit(size_t size)
{
    rlimit limit {};
    if (RetryInterrupted([&] { return getrlimit(RLIMIT_FSIZE, &limit); }) != 0)
        return errno;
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
    int error;
    do
        error = posix_fallocate(fd, 0, static_cast<off_t>(content.size()));
    while (error == EINTR);
    if ((error == EOPNOTSUPP || error == ENOSYS) && content.size() > oldSize)
        return WriteAllAt(fd, content.data() + oldSize, content.size() - oldSize, static_cast<off_t>(oldSize));
    if (error == EOPNOTSUPP || error == ENOSYS)
        return 0;
    return error;
}

int CutTo(int fd, size_t size)
{
    return RetryInterrupted([&] { return ftruncate(fd, static_cast<off_t>(size)); }) == 0 ? 0 : errno;
}

int Sync(int fd)
{
    return RetryInterrupted([&] { return fsync(fd); }) == 0 ? 0 : errno;
}

// Puts the old bytes back over what the new ones may have reached, and the
// old length, once; a failure here cannot be answered any better.
void WriteOldBytesBack(int fd, const std::string& old, size_t reached)
{
    WriteAllAt(fd, old.data(), std::min(old.size(), reached), 0);
    CutTo(fd, old.size());
    Sync(fd);
}

}  // namespace

int ReadWholeFile(int fd, std::string& bytes, struct stat& info)
{
    if (RetryInterrupted([&] { return fstat(fd, &info); }) != 0)
        return errno;
    bytes.assign(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = RetryInterrupted(
            [&] { return pread(fd, &bytes[done], bytes.size() - done, static_cast<off_t>(done)); });
        if (got < 0)
            return errno;
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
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
        error = Sync(fd);
    if (error != 0)
        WriteOldBytesBack(fd, old, content.size());
    return error;
}
