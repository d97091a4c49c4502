// The way from the root to a directory, walked part by part with handles:
// each part opened as it is (O_PATH | O_NOFOLLOW) relative to the directory
// before it, a symbolic link followed by its text, which is walked the same
// way, and every step taken with the rights of whoever could have chosen
// it (owner_identity.h). The kernel follows no link on the way, so no
// magic link of /proc is ever jumped through, and a name changed meanwhile
// changes nothing that is held.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "host/posix/owned.h"
#include "host/posix/owner_identity.h"

// One directory of the way, held.
struct WalkStep {
    OwnedFd fd;  // an O_PATH handle
    struct stat info {};
    std::string path;  // its host path, for what is said
};

struct PathWalk {
    // "/" first, each the parent of the next: ".." in a link's text goes
    // back one. The last is where the walk stands.
    std::vector<WalkStep> steps;
    DirectoryIdentity identity;  // the rights each step takes
    bool narrows = false;        // the run's rights narrow on the way (RunHasRightsBeyondAUser)
    int links = 0;               // followed so far
    std::string refused;         // a directory refused (ChangerOf), for what is said
    bool refusedUnknownUser = false;  // refused for a user the database does not know
};

// An entry reached, never a link: an O_PATH handle of it, or none (fd -1)
// where a link's text ended in the directory the walk stands in ("..").
struct Reached {
    OwnedFd fd;
    struct stat info {};
    std::string path;
};

// Starts a walk at "/", with the run's own rights. 0 or the errno.
int WalkFromRoot(PathWalk& walk);

// Walks a host path exactly (a drive root, already absolute): every part
// a directory, links followed by their text. 0 or the errno.
int WalkHostPath(PathWalk& walk, const std::string& path);

// The part name of a way, in the directory the walk stands in, with a link
// at it followed: only a link of root's or of the user whose rights the
// walk uses (MayFollowLinkOf), who in a directory with the sticky bit may
// be the link's owner, taken there (EntryOwnerIn), and no magic link of
// /proc (EPERM otherwise); at most 40 links in all (ELOOP). Directories in a link's
// text are entered as EnterDirectory enters them, and the walk moves where
// the text leads. It is opened as a directory first, which mounts an
// automounted one. 0 or the errno, with the walk where it was.
int ReachEntry(PathWalk& walk, const std::string& name, Reached& reached);

// ReachEntry from where the walk stands, the walk left as it is: a link is
// followed on a walk of its own. identity: the rights the entry was reached
// with, and is to be worked on with. 0 or the errno.
int ReachEntryFrom(const PathWalk& walk, const std::string& name, Reached& reached, DirectoryIdentity& identity);

// Enters a directory reached: ENOTDIR for anything else; EACCES, with
// refused set and said on standard error, for one the run refuses to work
// in; the walk's rights narrowed to whoever can change it, by its mode bits
// and its access ACL (directory_writers.h). 0 or the errno.
int EnterDirectory(PathWalk& walk, Reached& directory);

// The directory the walk stands in.
const WalkStep& WalkTop(const PathWalk& walk);

// A walk of its own from where walk stands, for a link's text: the same
// directories held anew, the same rights. 0 or the errno.
int CopyWalk(const PathWalk& walk, PathWalk& copy);

// Joins a host directory and an entry name.
std::string PosixJoin(const std::string& directory, const std::string& name);
