// The program's arguments and environment, as DOS hands them over.
#include "host/dos_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "host/posix/owned.h"
#include "host/posix/posix_calls.h"

namespace {

int argumentCount = 0;
char** argumentValues = nullptr;

}  // namespace

bool DosOpenStandardHandles()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        struct stat info;
        if (SysFileStat(fd, info) != EBADF)
            continue;
        // The lowest free descriptor is the one closed: those below it are open.
        OwnedFd opened;
        if (SysOpen("/dev/null", O_RDWR, 0, opened.fd) != 0 || opened.fd != fd)
            return false;
        opened.Release();  // it is the standard handle now
    }
    return true;
}

void DosSetArguments(int argc, char** argv)
{
    argumentCount = argc;
    argumentValues = argv;
}

std::string DosCommandTail()
{
    std::string tail;
    for (int i = 1; i < argumentCount; ++i) {
        if (i > 1)
            tail += ' ';
        tail += argumentValues[i];
    }
    return tail;
}

std::string DosEnvironment(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::string(value) : std::string();
}

size_t DosEnvironmentInto(const char* name, char* buffer, size_t size)
{
    const char* value = std::getenv(name);
    size_t length = 0;
    while (value != nullptr && value[length] != '\0' && length < size) {
        buffer[length] = value[length];
        ++length;
    }
    return length;
}
