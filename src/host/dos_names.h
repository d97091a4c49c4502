// DOS file names: drives, current directories and the completion of a name.
// The rules of the names themselves are in dos_rules.h.
#pragma once

#include <cstdint>
#include <string>

#include "host/dos_status.h"
#include "host/portable/host_names.h"  // HostDriveRoot

// The current drive, 'A' to 'Z'.
char DosCurrentDrive();

// The current directory of a drive: "\" for the root, otherwise the host's
// own spelling of the working directory below the drive's root
// ("\home\sysop\.dosemu"). Another drive's, or one whose root the working
// directory is not below, is its root. DosInvalidDrive when the drive does
// not exist, the working directory cannot be read or one of its parts holds
// a backslash.
DosStatus DosCurrentDirectory(char drive, std::string& directory);

// Completes a name before an open or a search: drive, current directory in
// front, "\" separators, "." and ".." resolved. The parts keep the spelling
// given, as the host spells what it has; the DOS rules (DosCutOf) apply
// later, in the lookup, only to parts the host does not have. Gives the
// completed name ("C:\srv\bbs\SCHEDULE.BBS"), or fails, leaving it as it
// was: DosFileNotFound for an empty name, DosInvalidDrive for no such
// drive, DosPathNotFound for a ".." above the root. With allowWildcards
// the last part is a DOS pattern: checked, upper-cased and cut here,
// DosPathNotFound when DOS refuses it.
//
// The finer points:
// - "\" and "/" both separate parts; empty parts ("A\\B", a trailing "\")
//   are dropped, so "C:\BBS\" is "C:\BBS".
// - A name that is only a drive ("C:") is that drive's current directory;
//   "C:BBS" is BBS below it. "C:\" stays "C:\". The drive letter is
//   upper-cased.
// - A drive that does not exist is DosInvalidDrive even for a name from its
//   root; a current directory that cannot be named is DosInvalidDrive too.
// - ".." may climb into the current directory but not above the root.
DosStatus PrepareName(const std::string& name, bool allowWildcards, std::string& completed);

// The path of a completed name as the host spells it, for what is said to
// the operator, so that a command naming it reaches the entry the run
// found: on POSIX the drive root, then each part as the host spells the
// entry the lookup finds there, as given where there is none (missing, two
// candidates); on Windows, whose names are its own and whose commands
// ignore case, the completed name. A name that is not completed comes back
// as it is. It only looks.
std::string HostSpellingOf(const std::string& completedName);
