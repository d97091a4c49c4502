// Reading a file through a descriptor, and opening it anew.
#include "host/posix/file_io.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "host/posix/posix_calls.h"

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
