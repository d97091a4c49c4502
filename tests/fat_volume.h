// A FAT volume of the tests' own: an image made with mkfs.vfat and mounted
// through fusefat, as an operator mounts the disk of the DOS machine.
#pragma once

#include <string>

#include "test_support.h"

struct FatVolume {
    // A volume of the size (8 MiB, as the README shows), mounted read-write;
    // problem says why not.
    explicit FatVolume(unsigned kilobytes = 8192);
    // Unmounts it (fusermount -u), then the image goes with its directory.
    ~FatVolume();
    FatVolume(const FatVolume&) = delete;
    FatVolume& operator=(const FatVolume&) = delete;

    bool Mounted() const { return !root.empty(); }

    TempDir place;        // the image and the mount point
    std::string root;     // the volume's root directory; empty when not mounted
    std::string problem;  // why FUSE could not be used here
    size_t clusterSize = 0;  // in bytes
};

// Fills the volume's free clusters with a file of its own: a file can then
// grow only within the last cluster it has.
void FillVolume(const FatVolume& volume);

// The file's bytes as its volume holds them. Through fusefat each spelling
// of a name is an inode of its own to the kernel, whose cached length lags
// up to a second behind a write made through another: the length is asked
// of the volume first.
std::string ReadFromVolume(const std::string& path);
