// Reading and writing a file through a descriptor.
#include "host/posix/file_io.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "host/posix/posix_calls.h"
#include "host/posix/posix_errors.h"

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

int ReadAllOf(int fd, std::string& bytes, size_t most)
{
    struct stat info {};
    if (int error = SysFileStat(fd, info))
        return error;
    size_t size = std::min(static_cast<size_t>(std::max<off_t>(info.st_size, 0)), most);
    bytes.assign(size, '\0');
    size_t done = 0;
    while (done < size) {
        size_t got = 0;
        if (int error = SysReadAt(fd, &bytes[done], size - done, static_cast<off_t>(done), got))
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
