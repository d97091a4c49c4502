// DOS file names: drives, current directories, the completion of a name and
// the DOS rules for the parts the host does not have as spelt.
#pragma once

#include <cstdint>
#include <string>

#include "host/dos_status.h"

// The current drive, 'A' to 'Z'. The host file system is drive C.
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
// later, in the lookup, only to parts the host does not have. Returns 0 and
// the completed name ("C:\srv\bbs\SCHEDULE.BBS"), or the run's error number:
// 52 empty name, 68 no such drive, 64 a ".." above the root. With
// allowWildcards the last part is a DOS pattern: checked, upper-cased and
// cut here, 64 when DOS refuses it.
//
// The finer points:
// - "\" and "/" both separate parts; empty parts ("A\\B", a trailing "\")
//   are dropped, so "C:\BBS\" is "C:\BBS".
// - A name that is only a drive ("C:") is that drive's current directory;
//   "C:BBS" is BBS below it. "C:\" stays "C:\". The drive letter is
//   upper-cased.
// - A drive that does not exist is 68 even for a name from its root; a
//   current directory that cannot be named is 68 too.
// - ".." may climb into the current directory but not above the root.
int16_t PrepareName(const std::string& name, bool allowWildcards, std::string& completed);

// The DOS form of one part that the host does not have as spelt: upper
// case, cut to 8.3. A ninth character before any dot gets a dot put in
// front of it; after the name's own dot three characters stay, after a dot
// put in four; a trailing dot is dropped ("README." is "README"). False
// (64) for a byte below 32, one of "+,:;<=>[]| or a backslash, a wildcard, a
// leading dot, a second dot, or a dot met after one was put in.
// "LONGDIRNAME" is "LONGDIRN.AME".
bool DosCutOf(const std::string& part, std::string& cut);

// The completed DOS name is at most this long, counted over the parts that
// went by the DOS rules.
constexpr size_t LongestDosName = 129;

// The DOS name of a host directory entry: its name upper-cased when it is
// itself a DOS name (1 to 8 characters, optionally a dot and 1 to 3 more;
// no byte below 32, none of "+,:;<=>[]|*?\/, no other dot), otherwise
// empty. No host name is cut: "mbag001.com" is "MBAG001.COM", while
// "MBAG004.COMX", "longdirname" and ".hidden" have none.
std::string DosFormOf(const std::string& hostName);
