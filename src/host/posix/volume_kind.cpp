// FAT told by the file system's magic number, and behind FUSE by the
// subtype the mount table gives the mount.
#include "host/posix/volume_kind.h"

#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

const long FatMagic = 0x4d44;         // vfat and msdos
const long FuseMagic = 0x65735546;

// The type of the mount of the device "major:minor" in the mount table
// (field 3 is the device, the type follows the " - " separator), or empty.
std::string MountType(dev_t device)
{
    std::ifstream table("/proc/self/mountinfo");
    std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        fields >> id >> parent >> numbers;
        size_t separator = line.find(" - ");
        if (numbers == wanted && separator != std::string::npos) {
            std::istringstream rest(line.substr(separator + 3));
            std::string type;
            rest >> type;
            return type;
        }
    }
    return "";
}

}  // namespace

bool OnFatVolume(int fd, dev_t device)
{
    struct statfs volume {};
    if (fstatfs(fd, &volume) != 0)
        return false;
    if (volume.f_type == FatMagic)
        return true;
    if (volume.f_type != FuseMagic)
        return false;
    std::string type = MountType(device);
    return type == "fuse.fusefat" || type == "fuseblk.fusefat";
}
