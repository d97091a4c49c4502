// DOS file names: drives, current directories and the completion of a name.
#pragma once

#include <cstdint>
#include <string>

#include "host/dos_status.h"

// The current drive, 'A' to 'Z'. The host file system is drive C.
char DosCurrentDrive();

// The current directory of a drive as DOS gives it: "\" for the root,
// otherwise "\DIR\SUB" with no trailing backslash. DosInvalidDrive when the
// drive does not exist or its current directory cannot be named in DOS
// terms.
DosStatus DosCurrentDirectory(char drive, std::string& directory);

// Completes a name as DOS does before an open or a search: drive, current
// directory, upper case, "\" separators, "." and ".." resolved, every part
// cut to 8.3. Returns 0 and the completed name ("C:\BBS\SCHEDULE.BBS"), or
// the run's error number for the refusal: 52 empty name, 68 no such drive,
// 64 a bad name. With allowWildcards the last part may hold "*" and "?".
//
// The finer points:
// - "\" and "/" both separate parts; empty parts ("A\\B", a trailing "\")
//   are dropped, so "C:\BBS\" is "C:\BBS".
// - A name that is only a drive ("C:") is that drive's current directory;
//   "C:BBS" is BBS below it. "C:\" stays "C:\".
// - A drive that does not exist is 68 even for a name from its root; a
//   current directory that cannot be named in DOS terms is 68 too.
// - A part that begins with a dot and is neither "." nor ".." is 64
//   (".COM"): such host entries are hidden from DOS, see DosFormOf.
// - A trailing dot is dropped ("README." is "README").
// - The current directory is put in front as DOS forms already complete;
//   the name's own parts are checked and cut, ".." may climb into the
//   current directory but not above the root, and the 129 bytes limit
//   counts the whole completed name.
// - Only the last part may hold wildcards, and only with allowWildcards.
int16_t PrepareName(const std::string& name, bool allowWildcards, std::string& completed);

// The DOS form of one host directory entry's name: upper-cased and cut by
// the same 8.3 rule. Empty when the name has none (a leading dot, two dots,
// a forbidden character, a byte below 32, a wildcard, a trailing dot).
// "schedule.bbs" is "SCHEDULE.BBS", "longdirname" is "LONGDIRN.AME".
std::string DosFormOf(const std::string& hostName);
