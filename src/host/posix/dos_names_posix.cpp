// The drives and the current directory on a POSIX host: drive C is the
// host's root or the directory QXDRIVE_C names, and the working directory
// is drive C's current directory.
#include "host/dos_names.h"

#include <cstdlib>

#include "host/portable/dos_chars.h"
#include "host/portable/host_names.h"
#include "host/posix/posix_calls.h"

namespace {

// The process's working directory, or empty when it cannot be read.
std::string WorkingDirectory()
{
    std::string path;
    return SysWorkingDirectory(path) == 0 ? path : std::string();
}

// The working directory below a drive root ("bbs/sub" under "/srv"), or
// false when it lies outside the root.
bool PathBelowRoot(const std::string& root, const std::string& cwd, std::string& below)
{
    if (root == "/") {
        below = cwd.substr(1);
        return true;
    }
    if (cwd == root) {
        below.clear();
        return true;
    }
    if (cwd.compare(0, root.size(), root) == 0 && cwd.size() > root.size() && cwd[root.size()] == '/') {
        below = cwd.substr(root.size() + 1);
        return true;
    }
    return false;
}

}  // namespace

// Drive C is the host root "/" unless QXDRIVE_C names another; drive X
// exists only when QXDRIVE_X names a host directory. The value must be an
// absolute path; trailing slashes are dropped. An empty value counts as
// absent; a relative one makes no drive.
std::string HostDriveRoot(char drive)
{
    if (!IsDosLetter(drive))
        return std::string();
    drive = DosUpperCase(drive);
    std::string variable = "QXDRIVE_";
    variable += drive;
    const char* value = std::getenv(variable.c_str());
    if (value != nullptr && *value != '\0') {
        std::string root = value;
        if (root[0] != '/')
            return std::string();
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        return root;
    }
    return drive == 'C' ? "/" : std::string();
}

char DosCurrentDrive()
{
    return 'C';
}

bool HostCurrentDirectory(char drive, const std::string& root, std::string& directory)
{
    std::string below;
    if (DosUpperCase(drive) == DosCurrentDrive()) {
        std::string cwd = WorkingDirectory();
        if (cwd.empty())
            return false;
        if (!PathBelowRoot(root, cwd, below))
            below.clear();
    }
    // A backslash would separate the part in two.
    if (below.find('\\') != std::string::npos)
        return false;
    directory = '\\';
    for (char c : below)
        directory += c == '/' ? '\\' : c;
    return true;
}
