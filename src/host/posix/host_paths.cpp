// The lookup of completed names on a case-sensitive host file system: the
// host's own spelling first, the rules for DOS spellings only after it.
#include "host/posix/host_paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "host/dos_names.h"
#include "host/dos_rules.h"
#include "host/lookup_rules.h"
#include "host/posix/host_errors.h"
#include "host/posix/posix_calls.h"

namespace {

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
        OfferCandidate(item->d_name, spelling, cut, found);
    }
    SysCloseDirectory(listing);
    return readError;
}

PartFound FailedWith(int error, DosStatus& status)
{
    status = FailureForErrno(error, HostCall::Open);
    return PartFound::Failed;
}

// Finds the host entry of one part in a host directory: as spelt, else by
// the rules over one read of the directory. speltMissing: the look at the
// spelling has been made already, and missed.
PartFound FindPart(const std::string& directory, const std::string& spelling, bool lastPart, bool speltMissing,
                   DosRules& rules, std::string& hostName, HostEntry& entry, DosStatus& status)
{
    int error = speltMissing ? ENOENT : Probe(HostJoin(directory, spelling), lastPart, entry);
    if (error == 0) {
        hostName = spelling;
        return PartFound::Yes;
    }
    if (error == ENOTDIR)
        return PartFound::DirectoryGone;
    if (error != ENOENT)
        return FailedWith(error, status);

    std::string cut;
    bool dosPart = DosCutOf(spelling, cut);
    Candidates candidates;
    error = ReadCandidates(directory, spelling, dosPart ? cut : std::string(), candidates);
    if (error == ENOENT || error == ENOTDIR)
        return PartFound::DirectoryGone;
    if (error != 0)
        return FailedWith(error, status);
    PartFound found = ChooseEntry(candidates, dosPart, cut, rules, hostName);
    if (found != PartFound::Yes)
        return found;

    error = Probe(HostJoin(directory, hostName), lastPart, entry);
    if (error == 0)
        return PartFound::Yes;
    if (error == ENOENT)
        return PartFound::Missing;
    if (error == ENOTDIR)
        return PartFound::DirectoryGone;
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
        case PartFound::Yes:
            if (!S_ISDIR(entry.info.st_mode))
                return Status(DosPathNotFound);
            directory = HostJoin(directory, hostName);
            allSpelt = allSpelt && hostName == parts[i];
            break;
        case PartFound::Missing:
        case PartFound::Ambiguous:
        case PartFound::DirectoryGone:
            return NoSuchDirectory(i, root);
        case PartFound::Refused:
            return rules.refusal;
        case PartFound::Failed:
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
    case PartFound::Yes:
        hostPath = HostJoin(directory, hostName);
        return DosStatus{};
    case PartFound::Missing:
        if (!lastMayBeMissing)
            return Status(DosFileNotFound);
        hostPath = HostJoin(directory, hostName);
        return DosStatus{};
    case PartFound::Ambiguous:
        return Status(lastMayBeMissing ? DosAccessDenied : DosFileNotFound);
    case PartFound::DirectoryGone:
        return NoSuchDirectory(parts.size() - 1, root);
    case PartFound::Refused:
        return rules.refusal;
    case PartFound::Failed:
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
    if (DosLengthWith(rules.length, pattern) > LongestDosName)
        return rules.refusal;
    hostDirectory = found;
    return DosStatus{};
}
