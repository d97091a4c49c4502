// How the lookup of a completed name finds the host entry of a part that
// the host does not have as spelt, the same on every host: over one listing
// of the part's directory, by the first of these rules to find exactly one
// entry: the whole name equal to the spelling ignoring case, then equal to
// the spelling's 8.3 cut ignoring case. Nothing is guessed between two
// candidates. Each host layer lists its own directories.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/portable/dos_status.h"

// What the lookup of one part found.
enum class PartFound { Yes, Missing, Ambiguous, DirectoryGone, Refused, Failed };

// What the DOS rules have taken of one lookup.
struct DosRules {
    size_t length = 0;  // the completed DOS name of the parts they took: "C:", each "\" and cut; 0 for none
    DosStatus refusal;  // the answer for a part they refuse
};

// The length of the completed DOS name with one more part taken by the DOS
// rules, from length as DosRules keeps it.
size_t DosLengthWith(size_t length, const std::string& part);

// Whether the DOS rules refuse the parts from `from` on, which no host
// entry can be spelt as (they lie below a part that is not there): one
// they refuse, or the completed DOS name too long with all of them cut,
// from length as DosRules keeps it. DOS checks the whole name before it
// looks for any part.
bool DosRefusesFrom(const std::vector<std::string>& parts, size_t from, size_t length);

// "C:\srv\bbs\SCHEDULE.BBS" → 'C' and {"srv", "bbs", "SCHEDULE.BBS"}; false
// for a name that is not completed.
bool SplitCompletedName(const std::string& name, char& drive, std::vector<std::string>& parts);

// A completed name as the host lookups take it, split once: the host root
// of its drive and its parts.
struct NameParts {
    std::string root;  // HostDriveRoot of the drive
    std::vector<std::string> parts;
};

// DosBadName for a name that is not completed, DosInvalidDrive for a
// drive that does not exist.
DosStatus PartsOfCompletedName(const std::string& completedName, NameParts& name);

// What one listing of a directory offers a spelling it does not have as spelt.
struct Candidates {
    std::string exact;  // spelt so after all: made since the look at it
    std::string sameName;
    size_t sameNames = 0;
    std::string sameCut;
    size_t sameCuts = 0;
};

// Puts one entry of the listing among the candidates for the spelling and
// its cut (empty where DOS refuses the spelling).
void OfferCandidate(const std::string& hostName, const std::string& spelling, const std::string& cut,
                    Candidates& found);

// The answer of a lookup for what was found at its last part: a part
// missing is no failure when lastMayBeMissing (a create's), two
// candidates are DosAccessDenied then, as an existing file is; gone
// answers a directory gone meanwhile, failure a failed host call.
DosStatus AnswerForLastPart(PartFound found, bool lastMayBeMissing, const DosRules& rules, DosStatus gone,
                            DosStatus failure);

// The rules in their order over what the listing offered: Yes and the host
// name by the spelling or the whole name; else Refused where DOS refuses
// the part or it makes the completed DOS name too long; else Yes by the
// cut, Ambiguous, or Missing with the cut as the name a create makes.
// dosPart tells whether DOS takes the part, with cut its 8.3 cut.
PartFound ChooseEntry(const Candidates& candidates, bool dosPart, const std::string& cut, DosRules& rules,
                      std::string& hostName);
