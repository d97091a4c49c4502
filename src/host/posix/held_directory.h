// The directory a run works in, held open from the first name looked up
// in it: found by a walk from the root (path_walk.h), every later step
// there (lookups, opens, the search, the write-back) works relative to
// that handle, never by its path again, and with the rights of whoever
// could have chosen the way to it (owner_identity.h).
#pragma once

#include <sys/stat.h>

#include <string>

#include "host/dos_status.h"
#include "host/posix/owner_identity.h"
#include "host/posix/path_walk.h"
#include "host/posix/posix_paths.h"

struct HeldDirectory {
    int fd = -1;
    std::string key;       // the completed DOS directory, and the drive root it was found under
    std::string hostPath;  // for what is said about it only
    size_t dosLength = 0;  // what the DOS rules took of its completed name
    DirectoryIdentity identity;
    const PathWalk* way = nullptr;  // the walk that stands in it, for a link's text
};

// The held directory of a completed name's directory part ("C:\SRV\BBS"
// of "C:\SRV\BBS\SCHEDULE.BBS"): found once, walked from the root, opened
// and held; later names in the same DOS directory get the same handle. The
// last part of the name comes back in lastPart. A way through a directory
// the run refuses to work in is DosAccessDenied, said on standard error
// once; refusal answers a part the DOS rules refuse at the first use. Only
// one directory is held: another one's first use lets the last one go.
DosStatus HoldDirectoryOf(const std::string& completedName, DosStatus refusal, const HeldDirectory*& held,
                          std::string& lastPart);

// Whether the directory of a completed name is held as one the run
// refuses to work in (told once already).
bool HeldDirectoryRefused(const std::string& completedName);

// The held directory locked against other programs, exclusive and not
// waited for (flock(2) of it opened to read), from the first file opened
// in it to the end of a write-back: the exchange replaces the file, never
// the directory, so a program that locks the directory and then opens the
// name always finds the file the run left. Asked once; a directory the run
// may not open to read stays unlocked. Another program's lock of it is
// LockConflict. The caller holds the held rights.
DosStatus LockHeldDirectory(const HeldDirectory& held);

// Lets the held directory's lock go, once a write-back is done.
void UnlockHeldDirectory();

// An entry found in the held directory, by the lookup rules, under the
// held rights (the caller holds them): its name there and what it is. A
// symbolic link is followed by its text as the walk follows one (only a
// link MayFollowLinkOf allows, no magic link); otherwise DosAccessDenied.
DosStatus LookUpInHeld(const HeldDirectory& held, const std::string& spelling, bool lastMayBeMissing,
                       std::string& hostName, PosixEntry& entry);

// Opens the plain file name in the held directory with flags (O_RDONLY or
// O_RDWR, and O_NOATIME where the run may ask it), never anything else: an O_PATH handle first, its type asked of
// it, then the file reopened through it (/proc/self/fd), so that no device
// or FIFO is ever opened. A symbolic link is followed as LookUpInHeld
// follows it. A name that is no plain file is DosAccessDenied. info is the
// file opened; identity the rights it was reached with, and is to be
// worked on with (a link's text may lead through another user's directory).
DosStatus OpenPlainFileIn(const HeldDirectory& held, const std::string& name, int flags, int& fd,
                          struct stat& info, DirectoryIdentity& identity);
