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

// Finds the host path of a completed name ("C:\srv\bbs\SCHEDULE.BBS") and
// tells what it found at the last part, so the caller needs no stat of its
// own. The drive root is walked exactly as its host path is written, then
// the parts (path_walk.h). A part that the host has spelt exactly so is
// that entry, whatever its case, length or characters. Only a part that is
// not there as spelt costs one read of its directory, which it is matched
// in, by the first of these rules to find exactly one entry:
//   a. the entry whose whole name equals the spelling ignoring case;
//   b. the entry whose whole name equals the spelling's 8.3 cut (DosCutOf)
//      ignoring case.
// No host name is ever cut to compare. A rule that finds two or more
// entries finds nothing: nothing is guessed between two candidates. The
// DOS rules apply only to a part that neither the spelling nor rule a
// finds: DosBadName when DOS refuses it, or when the parts taken by them
// make a completed DOS name longer than LongestDosName. Links met on the
// way are followed by their text (ReachEntry) and are host paths, exactly.
//
// With lastMayBeMissing a missing last part is no failure: hostPath then
// ends in its 8.3 cut (what a create will make); a last part with two
// candidates is DosAccessDenied then, as an existing file is. Failures:
// DosPathNotFound for a missing, unmatched or non-directory path part,
// DosFileNotFound for a missing or unmatched last part, DosInvalidDrive
// for an unmapped drive or one whose root is not a directory, DosBadName as
// above or when the host refuses the path; a link the walk may not follow
// or a directory it refuses to work in is DosAccessDenied. A device
// failure is DosFailOnInt24 with its critical error, as every host call's
// is.
DosStatus PosixLookUp(const std::string& completedName, bool lastMayBeMissing, std::string& hostPath,
                     PosixEntry& entry);

// The host directory of a completed search pattern ("C:\srv\bbs\MBAG???.COM"),
// found by the same rules; the pattern, a DOS part, counts in the length of
// the completed DOS name. DosPathNotFound when it is no directory, and for
// a part the DOS rules refuse, as DOS answers a search; DosBadName only when
// the host refuses the name.
DosStatus PosixSearchDirectory(const std::string& completedPattern, std::string& hostDirectory);

// The directory part of a completed name ("C:\srv\bbs" of
// "C:\srv\bbs\SCHEDULE.BBS"), found by the same rules from the root: the
// walk stands in it, with the rights every later step there takes; its
// host path as its parts were found, and the length the DOS rules took of
// it (DosRules). DosPathNotFound for a part that is missing or no
// directory, refusal for one the DOS rules refuse, DosFileNotFound for a
// root alone.
DosStatus PosixLookUpDirectory(const NameParts& name, DosStatus refusal, PathWalk& walk, std::string& hostDirectory,
                              size_t& dosLength);

// The last part of a name found by the same rules in the directory the
// walk stands in, every call relative to it and with the walk's rights; a
// link there is followed on a walk of its own. hostName is its name there
// (a create's name when it is missing and lastMayBeMissing).
DosStatus PosixLookUpIn(const PathWalk& walk, size_t dosLength, const std::string& spelling, bool lastMayBeMissing,
                       std::string& hostName, PosixEntry& entry);
