#include "fat_volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const std::vector<std::string> ToolEnvironment{"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};

bool IsMountPoint(const std::string& path, const std::string& parent)
{
    struct stat inside {}, outside {};
    return stat(path.c_str(), &inside) == 0 && stat(parent.c_str(), &outside) == 0 &&
           inside.st_dev != outside.st_dev;
}

}  // namespace

FatVolume::FatVolume(unsigned kilobytes)
{
    std::string image = place.path + "/disk.img";
    std::string mountPoint = place.path + "/volume";
    // mkfs.vfat's own choice of cluster size, as an operator gets it:
    // fusefat's faults depend on it.
    RunResult made = RunProgram({"/usr/sbin/mkfs.vfat", "-C", image, std::to_string(kilobytes)}, ToolEnvironment);
    if (made.status != 0) {
        problem = "mkfs.vfat failed (scripts/install-deps.sh installs dosfstools): " + made.err;
        return;
    }
    // The boot sector tells bytes per sector (at 11) and sectors per
    // cluster (at 13).
    std::string boot = ReadBytes(image).substr(0, 14);
    if (boot.size() == 14)
        clusterSize = (static_cast<unsigned char>(boot[11]) | static_cast<unsigned char>(boot[12]) << 8) *
                      static_cast<unsigned char>(boot[13]);
    if (mkdir(mountPoint.c_str(), 0755) != 0) {
        problem = "cannot make the mount point";
        return;
    }
    // fusefat goes to the background once the volume is mounted.
    RunResult mounted = RunProgram({"/usr/bin/fusefat", "-o", "rw+", image, mountPoint}, ToolEnvironment);
    if (mounted.status != 0 || !IsMountPoint(mountPoint, place.path)) {
        problem = "fusefat could not mount the image (status " + std::to_string(mounted.status) +
                  (access("/dev/fuse", R_OK | W_OK) != 0 ? ", no usable /dev/fuse" : "") + "): " + mounted.err;
        return;
    }
    root = mountPoint;
}

FatVolume::~FatVolume()
{
    if (root.empty())
        return;
    // A file system still busy a moment after a run is asked again, then
    // taken away lazily.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (RunProgram({"/usr/bin/fusermount", "-u", root}, ToolEnvironment).status == 0)
            return;
        usleep(20000);
    }
    RunProgram({"/usr/bin/fusermount", "-u", "-z", root}, ToolEnvironment);
}

void FillVolume(const FatVolume& volume)
{
    int fd = open((volume.root + "/FILLER").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    std::string block(65536, '\0');
    // fusefat answers a full volume with EPERM, a driver with ENOSPC.
    while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
    }
    if (fd >= 0)
        close(fd);
}

std::string ReadFromVolume(const std::string& path)
{
    struct statx fresh {};
    statx(AT_FDCWD, path.c_str(), AT_STATX_FORCE_SYNC, STATX_SIZE, &fresh);
    return ReadBytes(path);
}
