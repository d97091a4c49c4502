// The lookup of completed names on a case-sensitive host file system: the
// host's own spelling first, the rules for DOS spellings only after it.
#include "host/posix/host_paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "host/dos_chars.h"
#include "host/dos_names.h"
#include "host/dos_rules.h"
#include "host/posix/host_errors.h"
#include "host/posix/posix_calls.h"

namespace {

enum class Found { Yes, Missing, Ambiguous, DirectoryGone, Refused, Failed };

// What the DOS rules have taken of one lookup.
struct DosRules {
    size_t length = 0;  // the completed DOS name of the parts they took: "C:", each "\" and cut; 0 for none
    DosStatus refusal;  // the answer for a part they refuse
};

// "C:\srv\bbs\SCHEDULE.BBS" → 'C' and {"srv", "bbs", "SCHEDULE.BBS"}.
bool SplitCompletedName(const std::string& name, char& drive, std::vector<std::string>& parts)
{
    if (name.size() < 3 || !IsDosLetter(name[0]) || name[1] != ':' || name[2] != '\\')
        return false;
    drive = DosUpperCase(name[0]);
    parts.clear();
    std::string part;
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

// Looks at one host path: 0 and the entry, or the errno. A last part is
// looked at without following a link first, so the caller learns that it
// is one; a link whose target is missing counts as missing. A directory
// part is followed. A NUL byte, which no host name holds, is missing.
int Probe(const std::string& path, bool lastPart, HostEntry& entry)
{
    entry = HostEntry{};
    if (path.find('\0') != std::string::npos)
        return ENOENT;
    if (!lastPart) {
        if (int error = SysStat(path, entry.info))
            return error;
        entry.exists = true;
        return 0;
    }
    if (int error = SysLinkStat(path, entry.info))
        return error;
    if (S_ISLNK(entry.info.st_mode)) {
        entry.symbolicLink = true;
        if (int error = SysStat(path, entry.info))
            return error;
    }
    entry.exists = true;
    return 0;
}

bool SameIgnoringCase(const std::string& hostName, const std::string& spelling)
{
    if (hostName.size() != spelling.size())
        return false;
    for (size_t i = 0; i < hostName.size(); ++i)
        if (DosUpperCase(hostName[i]) != DosUpperCase(spelling[i]))
            return false;
    return true;
}

// What one read of a directory offers a spelling it does not have as spelt.
struct Candidates {
    std::string exact;  // spelt so after all: made since the look at it
    std::string sameName;
    size_t sameNames = 0;
    std::string sameCut;
    size_t sameCuts = 0;
};

// Reads the directory once: 0 and the candidates, or the errno.
int ReadCandidates(const std::string& directory, const std::string& spelling, const std::string& cut,
                   Candidates& found)
{
    DIR* listing = nullptr;
    if (int error = SysOpenDirectory(directory, listing))
        return error;
    int readError = 0;
    for (;;) {
        const dirent* item = nullptr;
        readError = SysReadDirectory(listing, item);
        if (item == nullptr)
            break;
        std::string name = item->d_name;
        if (name == spelling) {
            found.exact = name;
        } else if (SameIgnoringCase(name, spelling)) {
            found.sameName = name;
            ++found.sameNames;
        } else if (!cut.empty() && SameIgnoringCase(name, cut)) {
            found.sameCut = name;
            ++found.sameCuts;
        }
    }
    SysCloseDirectory(listing);
    return readError;
}

// The rules in their order over what the read offered.
Found ChooseEntry(const Candidates& candidates, bool dosPart, const std::string& cut, DosRules& rules,
                  std::string& hostName)
{
    if (!candidates.exact.empty()) {
        hostName = candidates.exact;
        return Found::Yes;
    }
    if (candidates.sameNames == 1) {
        hostName = candidates.sameName;
        return Found::Yes;
    }
    if (candidates.sameNames > 1)
        return Found::Ambiguous;
    if (!dosPart)
        return Found::Refused;
    rules.length = (rules.length == 0 ? 2 : rules.length) + 1 + cut.size();
    if (rules.length > LongestDosName)
        return Found::Refused;
    if (candidates.sameCuts == 1) {
        hostName = candidates.sameCut;
        return Found::Yes;
    }
    hostName = cut;  // what a create makes
    return candidates.sameCuts > 1 ? Found::Ambiguous : Found::Missing;
}

Found FailedWith(int error, DosStatus& status)
{
    status = FailureForErrno(error, HostCall::Open);
    return Found::Failed;
}

// Finds the host entry of one part in a host directory: as spelt, else by
// the rules over one read of the directory. speltMissing: the look at the
// spelling has been made already, and missed.
Found FindPart(const std::string& directory, const std::string& spelling, bool lastPart, bool speltMissing,
               DosRules& rules, std::string& hostName, HostEntry& entry, DosStatus& status)
{
    int error = speltMissing ? ENOENT : Probe(HostJoin(directory, spelling), lastPart, entry);
    if (error == 0) {
        hostName = spelling;
        return Found::Yes;
    }
    if (error == ENOTDIR)
        return Found::DirectoryGone;
    if (error != ENOENT)
        return FailedWith(error, status);

    std::string cut;
    bool dosPart = DosCutOf(spelling, cut);
    Candidates candidates;
    error = ReadCandidates(directory, spelling, dosPart ? cut : std::string(), candidates);
    if (error == ENOENT || error == ENOTDIR)
        return Found::DirectoryGone;
    if (error != 0)
        return FailedWith(error, status);
    Found found = ChooseEntry(candidates, dosPart, cut, rules, hostName);
    if (found != Found::Yes)
        return found;

    error = Probe(HostJoin(directory, hostName), lastPart, entry);
    if (error == 0)
        return Found::Yes;
    if (error == ENOENT)
        return Found::Missing;
    if (error == ENOTDIR)
        return Found::DirectoryGone;
    return FailedWith(error, status);
}

bool IsDirectory(const std::string& path)
{
    struct stat info;
    return SysStat(path, info) == 0 && S_ISDIR(info.st_mode);
}

DosStatus Status(uint16_t error)
{
    return DosStatus{error, error};
}

// A directory part that is missing, unmatched or no directory; the first
// one under a root that is no directory is a drive that does not exist.
DosStatus NoSuchDirectory(size_t part, const std::string& root)
{
    if (part == 0 && !IsDirectory(root))
        return Status(DosInvalidDrive);
    return Status(DosPathNotFound);
}

// Walks the directory parts from the root, each found as FindPart finds it;
// allSpelt tells whether each was there as spelt.
DosStatus WalkDirectories(const std::string& root, const std::vector<std::string>& parts, size_t count,
                          DosRules& rules, std::string& directory, bool& allSpelt)
{
    directory = root;
    allSpelt = true;
    for (size_t i = 0; i < count; ++i) {
        std::string hostName;
        HostEntry entry;
        DosStatus failure;
        switch (FindPart(directory, parts[i], false, false, rules, hostName, entry, failure)) {
        case Found::Yes:
            if (!S_ISDIR(entry.info.st_mode))
                return Status(DosPathNotFound);
            directory = HostJoin(directory, hostName);
            allSpelt = allSpelt && hostName == parts[i];
            break;
        case Found::Missing:
        case Found::Ambiguous:
        case Found::DirectoryGone:
            return NoSuchDirectory(i, root);
        case Found::Refused:
            return rules.refusal;
        case Found::Failed:
            return failure;
        }
    }
    return DosStatus{};
}

// The last part, found in its directory.
DosStatus FinishLookUp(const std::string& root, const std::vector<std::string>& parts,
                       const std::string& directory, bool lastMayBeMissing, bool speltMissing, DosRules& rules,
                       std::string& hostPath, HostEntry& entry)
{
    std::string hostName;
    DosStatus failure;
    switch (FindPart(directory, parts.back(), true, speltMissing, rules, hostName, entry, failure)) {
    case Found::Yes:
        hostPath = HostJoin(directory, hostName);
        return DosStatus{};
    case Found::Missing:
        if (!lastMayBeMissing)
            return Status(DosFileNotFound);
        hostPath = HostJoin(directory, hostName);
        return DosStatus{};
    case Found::Ambiguous:
        return Status(lastMayBeMissing ? DosAccessDenied : DosFileNotFound);
    case Found::DirectoryGone:
        return NoSuchDirectory(parts.size() - 1, root);
    case Found::Refused:
        return rules.refusal;
    case Found::Failed:
        break;
    }
    return failure;
}

DosStatus LookUpRoot(const std::string& root, std::string& hostPath, HostEntry& entry)
{
    int error = Probe(root, false, entry);
    if (error == ENOENT || error == ENOTDIR || (error == 0 && !S_ISDIR(entry.info.st_mode)))
        return Status(DosInvalidDrive);
    if (error != 0)
        return FailureForErrno(error, HostCall::Open);
    hostPath = root;
    return DosStatus{};
}

// The lookup of the parts below a drive root: the whole name as spelt in
// one call, and part by part only when that misses.
DosStatus LookUpParts(const std::string& root, const std::vector<std::string>& parts, bool lastMayBeMissing,
                      DosRules& rules, std::string& hostPath, HostEntry& entry)
{
    if (parts.empty())
        return LookUpRoot(root, hostPath, entry);
    std::string spelt = root;
    for (const std::string& part : parts)
        spelt = HostJoin(spelt, part);
    int error = Probe(spelt, true, entry);
    if (error == 0) {
        hostPath = spelt;
        return DosStatus{};
    }
    if (error != ENOENT && error != ENOTDIR)
        return FailureForErrno(error, HostCall::Open);

    // With its directories all spelt so, the whole name's miss was the last
    // part's, and it is not looked at again.
    std::string directory;
    bool allSpelt = false;
    DosStatus walked = WalkDirectories(root, parts, parts.size() - 1, rules, directory, allSpelt);
    if (DosFailed(walked))
        return walked;
    bool speltMissing = allSpelt && error == ENOENT;
    return FinishLookUp(root, parts, directory, lastMayBeMissing, speltMissing, rules, hostPath, entry);
}

// The drive root and the parts of a completed name.
DosStatus RootAndParts(const std::string& completedName, std::string& root, std::vector<std::string>& parts)
{
    char drive = 0;
    if (!SplitCompletedName(completedName, drive, parts))
        return Status(DosBadName);
    root = HostDriveRoot(drive);
    if (root.empty())
        return Status(DosInvalidDrive);
    return DosStatus{};
}

}  // namespace

std::string HostJoin(const std::string& directory, const std::string& name)
{
    if (directory == "/")
        return "/" + name;
    return directory + "/" + name;
}

DosStatus HostLookUp(const std::string& completedName, bool lastMayBeMissing, std::string& hostPath,
                     HostEntry& entry)
{
    entry = HostEntry{};
    std::string root;
    std::vector<std::string> parts;
    DosStatus named = RootAndParts(completedName, root, parts);
    if (DosFailed(named))
        return named;
    DosRules rules{0, Status(DosBadName)};
    std::string found;
    DosStatus status = LookUpParts(root, parts, lastMayBeMissing, rules, found, entry);
    if (!DosFailed(status))
        hostPath = found;
    return status;
}

DosStatus HostSearchDirectory(const std::string& completedPattern, std::string& hostDirectory)
{
    std::string root;
    std::vector<std::string> parts;
    DosStatus named = RootAndParts(completedPattern, root, parts);
    if (DosFailed(named))
        return named;
    if (parts.empty())
        return Status(DosFileNotFound);  // a root alone names no pattern
    std::string pattern = parts.back();
    parts.pop_back();
    // DOS finds no path by a name it refuses.
    DosRules rules{0, Status(DosPathNotFound)};
    std::string found;
    HostEntry entry;
    DosStatus status = LookUpParts(root, parts, false, rules, found, entry);
    if (DosFailed(status))
        return status;
    if (!S_ISDIR(entry.info.st_mode))
        return Status(DosPathNotFound);
    if ((rules.length == 0 ? 2 : rules.length) + 1 + pattern.size() > LongestDosName)
        return rules.refusal;
    hostDirectory = found;
    return DosStatus{};
}
