// From a completed name to the host file system.
#pragma once

#include <sys/stat.h>

#include <string>

#include "host/dos_status.h"
#include "host/portable/lookup_rules.h"
#include "host/posix/path_walk.h"

// What the lookup found at the last part.
struct PosixEntry {
    bool exists = false;
    bool symbolicLink = false;  // the last part is a link; info describes its target
    struct stat info {};        // of the entry (of the link's target for a link)
    struct stat link {};        // of the link itself, for a link
};

// The directory part of a completed name ("C:\srv\bbs" of
// "C:\srv\bbs\SCHEDULE.BBS"), walked from "/" (path_walk.h): the drive
// root as its host path is written, then each part as the host spells it,
// else by the rules of lookup_rules.h over one read of its directory. The
// walk stands in it, with the rights every later step there takes; its
// host path as its parts were found, and the length the DOS rules took of
// it (DosRules). DosPathNotFound for a part that is missing or no
// directory, refusal where the DOS rules refuse a part (below a missing
// one too), DosInvalidDrive for a root that is no directory,
// DosFileNotFound for a root alone.
DosStatus PosixLookUpDirectory(const NameParts& name, DosStatus refusal, PathWalk& walk, std::string& hostDirectory,
                              size_t& dosLength);

// The last part of a name found by the same rules in the directory the
// walk stands in, every call relative to it and with the walk's rights; a
// link there is followed on a walk of its own. hostName is its name there
// (a create's name, its 8.3 cut, when it is missing and lastMayBeMissing;
// two candidates are DosAccessDenied then). DosFileNotFound for a missing
// or unmatched part, DosBadName where DOS or the host refuses it.
DosStatus PosixLookUpIn(const PathWalk& walk, size_t dosLength, const std::string& spelling, bool lastMayBeMissing,
                       std::string& hostName, PosixEntry& entry);

// The host path of a completed name as the lookup finds it, for what is
// said to the operator: the drive root as written, then each part as the
// host spells the entry found there, walked as PosixLookUpDirectory walks;
// a part not found (missing, two candidates, beyond a failure) as given.
std::string PosixSpellingOf(const NameParts& name);
