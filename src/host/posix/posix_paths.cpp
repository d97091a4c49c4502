// The lookup of completed names on a case-sensitive host file system: the
// host's own spelling first, the rules for DOS spellings only after it.
#include "host/posix/posix_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "host/dos_names.h"
#include "host/portable/dos_rules.h"
#include "host/portable/lookup_rules.h"
#include "host/portable/lookup_walk.h"
#include "host/posix/directory_listing.h"
#include "host/posix/posix_errors.h"
#include "host/posix/posix_calls.h"

namespace {

// Where a part is looked for: a directory held open (fd), or by its path
// (fd -1), as the walk to the BBS directory goes.
struct PartDirectory {
    int fd;
    const std::string& path;
};

// The name to give a call: relative to the held directory, or a path; an
// empty name is the path itself.
std::string NameIn(const PartDirectory& where, const std::string& name)
{
    if (where.fd >= 0 || name.empty())
        return where.fd >= 0 ? name : where.path;
    return PosixJoin(where.path, name);
}

int StatIn(const PartDirectory& where, const std::string& name, bool follow, struct stat& info)
{
    std::string at = NameIn(where, name);
    if (where.fd >= 0)
        return follow ? SysStatAt(where.fd, at, info) : SysLinkStatAt(where.fd, at, info);
    return follow ? SysStat(at, info) : SysLinkStat(at, info);
}

// Looks at one entry: 0 and the entry, or the errno. A last part is
// looked at without following a link first, so the caller learns that it
// is one; a link whose target is missing counts as missing. A directory
// part is followed. A NUL byte, which no host name holds, is missing.
int Probe(const PartDirectory& where, const std::string& name, bool lastPart, PosixEntry& entry)
{
    entry = PosixEntry{};
    if (NameIn(where, name).find('\0') != std::string::npos)
        return ENOENT;
    if (!lastPart) {
        if (int error = StatIn(where, name, true, entry.info))
            return error;
        entry.exists = true;
        return 0;
    }
    if (int error = StatIn(where, name, false, entry.info))
        return error;
    if (S_ISLNK(entry.info.st_mode)) {
        entry.symbolicLink = true;
        entry.link = entry.info;
        if (int error = StatIn(where, name, true, entry.info))
            return error;
    }
    entry.exists = true;
    return 0;
}

// Reads the directory once: 0 and the candidates, or the errno.
int ReadCandidates(const PartDirectory& where, const std::string& spelling, const std::string& cut,
                   Candidates& found)
{
    OwnedListing listing;
    if (int error = OpenListingOf(where.fd, where.path, listing))
        return error;
    for (;;) {
        const dirent* item = nullptr;
        int error = SysReadDirectory(listing.listing, item);
        if (item == nullptr)
            return error;
        OfferCandidate(item->d_name, spelling, cut, found);
    }
}

PartFound FailedWith(int error, DosStatus& status)
{
    status = FailureForErrno(error, HostCall::Open);
    return PartFound::Failed;
}

// Finds the host entry of one part in a host directory: as spelt, else by
// the rules over one read of the directory. speltMissing: the look at the
// spelling has been made already, and missed.
PartFound FindPart(const PartDirectory& where, const std::string& spelling, bool lastPart, bool speltMissing,
                   DosRules& rules, std::string& hostName, PosixEntry& entry, DosStatus& status)
{
    int error = speltMissing ? ENOENT : Probe(where, spelling, lastPart, entry);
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
    error = ReadCandidates(where, spelling, dosPart ? cut : std::string(), candidates);
    if (error == ENOENT || error == ENOTDIR)
        return PartFound::DirectoryGone;
    if (error != 0)
        return FailedWith(error, status);
    PartFound found = ChooseEntry(candidates, dosPart, cut, rules, hostName);
    if (found != PartFound::Yes)
        return found;

    error = Probe(where, hostName, lastPart, entry);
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


// A directory part that is missing, unmatched or no directory; the first
// one under a root that is no directory is a drive that does not exist.
DosStatus NoSuchDirectory(size_t part, const std::string& root)
{
    if (part == 0 && !IsDirectory(root))
        return DosAnswer(DosInvalidDrive);
    return DosAnswer(DosPathNotFound);
}

// The walk's directory parts, by their paths from the drive root.
struct PathWalk {
    using Directory = std::string;
    using Name = std::string;
    using Entry = PosixEntry;
    const std::string& root;

    PartFound FindPart(const std::string& directory, const std::string& part, DosRules& rules, std::string& hostName,
                       PosixEntry& entry, DosStatus& failure) const
    {
        return ::FindPart(PartDirectory{-1, directory}, part, false, false, rules, hostName, entry, failure);
    }
    bool IsDirectory(const PosixEntry& entry) const { return S_ISDIR(entry.info.st_mode); }
    std::string Below(const std::string& directory, const std::string& name) const { return PosixJoin(directory, name); }
    bool SpeltSo(const std::string& name, const std::string& part) const { return name == part; }
    DosStatus NoDirectory(size_t part) const { return NoSuchDirectory(part, root); }
};

// The last part, found in its directory.
DosStatus FinishLookUp(const std::string& root, const std::vector<std::string>& parts,
                       const std::string& directory, bool lastMayBeMissing, bool speltMissing, size_t tail,
                       DosRules& rules, std::string& hostPath, PosixEntry& entry)
{
    rules.below = tail;
    std::string hostName;
    DosStatus failure;
    PartFound found =
        FindPart(PartDirectory{-1, directory}, parts.back(), true, speltMissing, rules, hostName, entry, failure);
    DosStatus gone = found == PartFound::DirectoryGone ? NoSuchDirectory(parts.size() - 1, root) : DosStatus{};
    DosStatus answer = AnswerForLastPart(found, lastMayBeMissing, rules, gone, failure);
    if (!DosFailed(answer))
        hostPath = PosixJoin(directory, hostName);
    return answer;
}

DosStatus LookUpRoot(const std::string& root, std::string& hostPath, PosixEntry& entry)
{
    int error = Probe(PartDirectory{-1, root}, "", false, entry);
    if (error == ENOENT || error == ENOTDIR || (error == 0 && !S_ISDIR(entry.info.st_mode)))
        return DosAnswer(DosInvalidDrive);
    if (error != 0)
        return FailureForErrno(error, HostCall::Open);
    hostPath = root;
    return DosStatus{};
}

// The lookup of the parts below a drive root: the whole name as spelt in
// one call, and part by part only when that misses. tail is what parts
// after them add to the completed DOS name.
DosStatus LookUpParts(const std::string& root, const std::vector<std::string>& parts, size_t tail,
                      bool lastMayBeMissing, DosRules& rules, std::string& hostPath, PosixEntry& entry)
{
    if (parts.empty())
        return LookUpRoot(root, hostPath, entry);
    std::string spelt = root;
    for (const std::string& part : parts)
        spelt = PosixJoin(spelt, part);
    int error = Probe(PartDirectory{-1, spelt}, "", true, entry);
    if (error == 0) {
        hostPath = spelt;
        return DosStatus{};
    }
    if (error != ENOENT && error != ENOTDIR)
        return FailureForErrno(error, HostCall::Open);

    // With its directories all spelt so, the whole name's miss was the last
    // part's, and it is not looked at again.
    std::string directory = root;
    bool allSpelt = false;
    DosStatus walked = WalkDirectories(PathWalk{root}, parts, parts.size() - 1, tail, rules, directory, allSpelt);
    if (DosFailed(walked))
        return walked;
    bool speltMissing = allSpelt && error == ENOENT;
    return FinishLookUp(root, parts, directory, lastMayBeMissing, speltMissing, tail, rules, hostPath, entry);
}

}  // namespace

std::string PosixJoin(const std::string& directory, const std::string& name)
{
    if (directory == "/")
        return "/" + name;
    return directory + "/" + name;
}

DosStatus PosixLookUp(const std::string& completedName, bool lastMayBeMissing, std::string& hostPath,
                     PosixEntry& entry)
{
    entry = PosixEntry{};
    NameParts name;
    DosStatus named = PartsOfCompletedName(completedName, name);
    if (DosFailed(named))
        return named;
    DosRules rules{0, DosAnswer(DosBadName)};
    std::string found;
    DosStatus status = LookUpParts(name.root, name.parts, 0, lastMayBeMissing, rules, found, entry);
    if (!DosFailed(status))
        hostPath = found;
    return status;
}

DosStatus PosixLookUpDirectory(const NameParts& name, DosStatus refusal, std::string& hostDirectory,
                              size_t& dosLength)
{
    std::vector<std::string> parts = name.parts;
    if (parts.empty())
        return DosAnswer(DosFileNotFound);  // a root alone names no entry
    size_t tail = DosLengthOfParts(parts, parts.size() - 1, parts.size());
    parts.pop_back();
    DosRules rules{0, refusal};
    PosixEntry entry;
    std::string found;
    DosStatus status = LookUpParts(name.root, parts, tail, false, rules, found, entry);
    if (status.error == DosFileNotFound)
        return DosAnswer(DosPathNotFound);
    if (DosFailed(status))
        return status;
    if (!S_ISDIR(entry.info.st_mode))
        return DosAnswer(DosPathNotFound);
    hostDirectory = found;
    dosLength = rules.length;
    return DosStatus{};
}

DosStatus PosixLookUpIn(int directoryFd, size_t dosLength, const std::string& spelling, bool lastMayBeMissing,
                       std::string& hostName, PosixEntry& entry)
{
    entry = PosixEntry{};
    DosRules rules{dosLength, DosAnswer(DosBadName)};
    DosStatus failure;
    std::string none;
    PartFound found = FindPart(PartDirectory{directoryFd, none}, spelling, true, false, rules, hostName, entry, failure);
    return AnswerForLastPart(found, lastMayBeMissing, rules, DosAnswer(DosPathNotFound), failure);
}

DosStatus PosixSearchDirectory(const std::string& completedPattern, std::string& hostDirectory)
{
    // DOS finds no path by a name it refuses.
    NameParts name;
    DosStatus named = PartsOfCompletedName(completedPattern, name);
    if (DosFailed(named))
        return named;
    size_t dosLength = 0;
    DosStatus status = PosixLookUpDirectory(name, DosAnswer(DosPathNotFound), hostDirectory, dosLength);
    if (DosFailed(status))
        return status;
    std::string pattern = completedPattern.substr(completedPattern.rfind('\\') + 1);
    if (DosLengthWith(dosLength, pattern) > LongestDosName)
        return DosAnswer(DosPathNotFound);
    return DosStatus{};
}
