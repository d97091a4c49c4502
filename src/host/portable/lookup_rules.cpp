// The rules that choose one host entry for a part not there as spelt.
#include "host/portable/lookup_rules.h"

#include "host/portable/dos_chars.h"
#include "host/portable/dos_rules.h"
#include "host/portable/host_names.h"

namespace {

// Splits a completed DOS name into a host root and parts, and chooses the host entry for a part
// that is not there as spelt. OfferCandidate sorts a listing's entries, one call each, into
// Candidates; ChooseEntry then ranks them, and AnswerForLastPart turns the outcome into a DOS
// status. The length in DosRules runs on from part to part, so one lookup must keep the same
// DosRules throughout.
bool SameIgnoringCase(const std::string& hostName, const std::string& spelling)
{
    if (hostName.size() != spelling.size())
        return false;
    for (size_t i = 0; i < hostName.size(); ++i)
        if (DosUpperCase(hostName[i]) != DosUpperCase(spelling[i]))
            return false;
    return true;
}

}  // namespace

size_t DosLengthWith(size_t length, const std::string& part)
{
    // A length of 0 stands for no part yet and counts as the 2 of "C:": "srv" makes 6, then "bbs"
    // makes 10, as in "C:\srv\bbs".
    return (length == 0 ? 2 : length) + 1 + part.size();
}

bool DosRefusesFrom(const std::vector<std::string>& parts, size_t from, size_t length)
{
    for (size_t i = from; i < parts.size(); ++i) {
        std::string cut;
        if (!DosCutOf(parts[i], cut))
            return true;
        // The cut is what counts, not the spelling, so a long host name may still fit.
        length = DosLengthWith(length, cut);
    }
    return length > LongestDosName;
}

bool SplitCompletedName(const std::string& name, char& drive, std::vector<std::string>& parts)
{
    if (name.size() < 3 || !IsDosLetter(name[0]) || name[1] != ':' || name[2] != '\\')
        return false;
    drive = DosUpperCase(name[0]);
    parts.clear();
    std::string part;
    // Repeated and trailing backslashes make no empty parts: "C:\srv\\bbs\" gives "srv" and "bbs",
    // and "C:\" gives none.
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] != '\\') {
            part += name[i];
        } else if (!part.empty()) {
            parts.push_back(part);
            part.clear();
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return true;
}

DosStatus PartsOfCompletedName(const std::string& completedName, NameParts& name)
{
    char drive = 0;
    if (!SplitCompletedName(completedName, drive, name.parts))
        return DosAnswer(DosBadName);
    name.root = HostDriveRoot(drive);
    if (name.root.empty())
        return DosAnswer(DosInvalidDrive);
    return DosStatus{};
}

DosStatus AnswerForLastPart(PartFound found, bool lastMayBeMissing, const DosRules& rules, DosStatus gone,
                            DosStatus failure)
{
    switch (found) {
    case PartFound::Yes:
        return DosStatus{};
    case PartFound::Missing:
        return lastMayBeMissing ? DosStatus{} : DosAnswer(DosFileNotFound);
    case PartFound::Ambiguous:
        return WithCause(DosAnswer(lastMayBeMissing ? DosAccessDenied : DosFileNotFound), CauseTwoEntries);
    case PartFound::DirectoryGone:
        return gone;
    case PartFound::Refused:
        // ChooseEntry answers Refused without setting this status, so the caller must have filled
        // it in.
        return rules.refusal;
    case PartFound::Failed:
        break;
    }
    return failure;
}

void OfferCandidate(const std::string& hostName, const std::string& spelling, const std::string& cut,
                    Candidates& found)
{
    // An entry counts once, under its strongest match. The two names keep only the last entry
    // seen, so they mean something only while their count is 1.
    if (hostName == spelling) {
        found.exact = hostName;
    } else if (SameIgnoringCase(hostName, spelling)) {
        found.sameName = hostName;
        ++found.sameNames;
    } else if (!cut.empty() && SameIgnoringCase(hostName, cut)) {
        found.sameCut = hostName;
        ++found.sameCuts;
    }
}

PartFound ChooseEntry(const Candidates& candidates, bool dosPart, const std::string& cut, DosRules& rules,
                      std::string& hostName)
{
    // Matches by the whole name come before any DOS rule, so they work for parts DOS refuses and
    // leave rules.length alone.
    if (!candidates.exact.empty()) {
        hostName = candidates.exact;
        return PartFound::Yes;
    }
    if (candidates.sameNames == 1) {
        hostName = candidates.sameName;
        return PartFound::Yes;
    }
    // Two entries of the same name find nothing, so the DOS rules decide.
    if (!dosPart)
        return PartFound::Refused;
    rules.length = DosLengthWith(rules.length, cut);
    if (rules.length > LongestDosName)
        return PartFound::Refused;
    // Two entries such as "Notes" and "notes" for "NOTES" stop here, so the cut never settles a
    // tie between whole names.
    if (candidates.sameNames > 1)
        return PartFound::Ambiguous;
    if (candidates.sameCuts == 1) {
        hostName = candidates.sameCut;
        return PartFound::Yes;
    }
    hostName = cut;  // what a create makes
    return candidates.sameCuts > 1 ? PartFound::Ambiguous : PartFound::Missing;
}
