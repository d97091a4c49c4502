// The rules of DOS names, the same on every host: the 8.3 cut of a
// spelling, the DOS name of a host entry and the wildcard match.
#pragma once

#include <cstddef>
#include <string>

// The completed DOS name is at most this long, counted over the parts that
// went by the DOS rules.
constexpr size_t LongestDosName = 129;

// The DOS form of one part that the host does not have as spelt: upper
// case, cut to 8.3. A ninth character before any dot gets a dot put in
// front of it; after the name's own dot three characters stay, after a dot
// put in four; a trailing dot is dropped ("README." is "README"). False
// (64) for a byte below 32, one of "+,:;<=>[]| or a backslash, a wildcard, a
// leading dot, a second dot, or a dot met after one was put in.
// "LONGDIRNAME" is "LONGDIRN.AME".
bool DosCutOf(const std::string& part, std::string& cut);

// DosCutOf for the last part of a search pattern, where "*" and "?" are
// allowed.
bool DosPatternCutOf(const std::string& part, std::string& cut);

// The DOS name of a host directory entry: its name upper-cased when it is
// itself a DOS name (1 to 8 characters, optionally a dot and 1 to 3 more;
// no byte below 32, none of "+,:;<=>[]|*?\/, no other dot), otherwise
// empty. No host name is cut: "mbag001.com" is "MBAG001.COM", while
// "MBAG004.COMX", "longdirname" and ".hidden" have none.
std::string DosFormOf(const std::string& hostName);

// The MS-DOS match of an 8.3 name against an 8.3 pattern: name and extension
// compared separately, padded with blanks to 8 and 3; "?" matches any one
// character, a padding blank included; "*" matches the rest of its part;
// letters without regard to case.
bool DosNameMatches(const std::string& pattern, const std::string& name);
