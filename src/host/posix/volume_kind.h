// What kind of volume a file is on, where that changes how it is written.
#pragma once

#include <sys/types.h>

// Whether the file open as fd, on device, is on a FAT volume: the kernel's vfat or
// msdos, or fusefat (a FUSE file system of subtype "fusefat" in the mount
// table). Its directory entries hold the DOS names that DOS programs open,
// so they are never rewritten by a rename.
bool OnFatVolume(int fd, dev_t device);

// Whether that FAT volume is fusefat's, which writes its image with no
// sync at all: a sync of a file or a directory there writes nothing.
bool OnFuseFat(int fd, dev_t device);
