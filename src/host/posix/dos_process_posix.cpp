// The program's arguments and environment, as DOS hands them over.
#include "host/dos_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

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
        int opened = -1;
        if (SysOpen("/dev/null", O_RDWR, 0, opened) != 0)
            return false;
        if (opened != fd) {
            SysClose(opened);
            return false;
        }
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
