// What a file is to other users and programs besides its content: owner,
// group, permission bits, extended attributes (ACLs among them) and flags,
// given to its new file, and looked at again on the old one before the new
// one takes its place.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>

// A file's extended attributes, by name.
using FileAttributes = std::map<std::string, std::string, std::less<>>;

// What the new file was given of the old one beyond owner, group and bits,
// kept with room to read the old file's again without taking memory, as
// the look after the exchange must.
struct GivenExtras {
    FileAttributes attributes;
    std::string room;        // a list of names or one value: a byte longer than any given
    bool flagsKept = false;  // the file system keeps chattr flags
    int flags = 0;           // those given
};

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
// refusal, EPERM for what the host left out without one. given: the
// attributes given.
int GiveModeAndAttributes(int fd, mode_t mode, int oldFd, const struct statx& old, GivenExtras& given);

// Gives the new file fd the chattr flags of the old file oldFd that a
// user can set (FS_IOC_SETFLAGS: +A, +d, +S and the like), then reads them
// back. 0 when the new file has them all, also where the file system keeps
// none; otherwise the errno of the refusal, EPERM for a flag left out.
// given: the flags given.
int GiveFlags(int fd, int oldFd, GivenExtras& given);

// Whether the old file oldFd still has what its new file was given: the
// owner, group and bits of old (the file as opened), its links, and the
// extras given; with changeTime, no change of any of it since old was
// taken (its change time, which every such change moves). No memory is
// taken. 0, or the errno of a look that failed.
int StillAsGiven(int oldFd, const struct statx& old, GivenExtras& given, bool changeTime, bool& same);
