// FAT told by the file system's magic number, and behind FUSE by the
// subtype the mount table gives the mount.
#include "host/posix/volume_kind.h"

#include <sys/sysmacros.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "host/posix/owned.h"
#include "host/posix/posix_calls.h"

namespace {

const int64_t FatMagic = 0x4d44;         // vfat and msdos
const int64_t FuseMagic = 0x65735546;

// The mount table, whole; empty where it cannot be read.
std::string MountTable()
{
    OwnedFd mounts;
    if (SysOpen("/proc/self/mountinfo", O_RDONLY, 0, mounts.fd) != 0)
        return "";
    std::string table;
    char buffer[4096];
    for (;;) {
        size_t got = 0;
        if (SysRead(mounts.fd, buffer, sizeof buffer, got) != 0 || got == 0)
            break;
        table.append(buffer, got);
    }
    return table;
}

// The n-th field (from 0) of a line of blank-separated fields, or empty.
std::string Field(const std::string& line, size_t n)
{
    size_t at = 0;
    for (;;) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string::npos)
            return "";
        size_t end = std::min(line.find(' ', at), line.size());
        if (n-- == 0)
            return line.substr(at, end - at);
        at = end;
    }
}

// The type of the mount of the device "major:minor" in the mount table
// (field 3 is the device, the type follows the " - " separator), or empty.
std::string MountType(dev_t device)
{
    std::string table = MountTable();
    std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    for (size_t at = 0; at < table.size();) {
        size_t end = std::min(table.find('\n', at), table.size());
        std::string line = table.substr(at, end - at);
        at = end + 1;
        size_t separator = line.find(" - ");
        if (Field(line, 2) == wanted && separator != std::string::npos)
            return Field(line.substr(separator + 3), 0);
    }
    return "";
}

}  // namespace

bool OnFatVolume(int fd, dev_t device)
{
    int64_t magic = 0;
    if (SysFileSystemType(fd, magic) != 0)
        return false;
    if (magic == FatMagic)
        return true;
    return magic == FuseMagic && OnFuseFat(fd, device);
}

bool OnFuseFat(int fd, dev_t device)
{
    int64_t magic = 0;
    if (SysFileSystemType(fd, magic) != 0 || magic != FuseMagic)
        return false;
    std::string type = MountType(device);
    return type == "fuse.fusefat" || type == "fuseblk.fusefat";
}
