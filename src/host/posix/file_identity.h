// What a file is to other users and programs besides its content: owner,
// group, permission bits and extended attributes (ACLs among them).
#pragma once

#include <sys/stat.h>

// Gives the new file fd the owner and group of old, where its own differ.
// Where the host refuses (an ordinary user cannot give a file away), the
// group alone, which a member of it may set. 0 when the new file now has
// both; otherwise the errno of the refusal (EPERM, or ENOSYS and
// EOPNOTSUPP where the file system has no owners). mode: the new file's
// bits as it was made.
int GiveOwnerAndGroup(int fd, const struct statx& old, mode_t& mode);

// Gives the new file fd the permission bits (where its own, mode, differ)
// and the extended attributes of the old file oldFd (old tells its bits),
// then checks owner, group and bits once more (an access ACL sets bits
// too). 0 when the new file has all of them; otherwise the errno of the
// refusal, EPERM for what the host left out without one.
int GiveModeAndAttributes(int fd, mode_t mode, int oldFd, const struct statx& old);

// Gives the new file fd the chattr flags of the old file oldFd that a
// user can set (FS_IOC_SETFLAGS: +A, +d, +S and the like), then reads them
// back. 0 when the new file has them all, also where the file system keeps
// none; otherwise the errno of the refusal, EPERM for a flag left out.
int GiveFlags(int fd, int oldFd);
