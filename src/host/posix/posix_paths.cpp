// The lookup of completed names on a case-sensitive host file system: the
// host's own spelling first, the rules for DOS spellings only after it,
// every part relative to the directory before it (path_walk.h).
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

// Looks at a last part where the walk stands: 0 and the entry, or the
// errno. It is looked at without following a link first, so the caller
// learns that it is one; a link is then followed on a walk of its own, and
// one whose target is missing counts as missing.
int ProbeLast(const PathWalk& walk, const std::string& name, PosixEntry& entry)
{
    entry = PosixEntry{};
    if (name.find('\0') != std::string::npos)
        return ENOENT;
    {
        OwnerRights rights(walk.identity);
        if (rights.error != 0)
            return rights.error;
        if (int error = SysLinkStatAt(WalkTop(walk).fd.fd, name, entry.info))
            return error;
    }
    if (S_ISLNK(entry.info.st_mode)) {
        entry.symbolicLink = true;
        entry.link = entry.info;
        Reached target;
        DirectoryIdentity identity;
        if (int error = ReachEntryFrom(walk, name, target, identity))
            return error;
        entry.info = target.info;
    }
    entry.exists = true;
    return 0;
}

// Looks at a directory part where the walk stands, a link followed (which
// moves the walk where its text leads): 0, the entry and what was reached,
// or the errno with the walk where it was.
int ProbeDirectory(PathWalk& walk, const std::string& name, PosixEntry& entry, Reached& reached)
{
    entry = PosixEntry{};
    if (int error = ReachEntry(walk, name, reached))
        return error;
    entry.info = reached.info;
    entry.exists = true;
    return 0;
}

// Reads the directory the walk stands in once, with its rights: 0 and the
// candidates, or the errno.
int ReadCandidates(const PathWalk& walk, const std::string& spelling, const std::string& cut, Candidates& found)
{
    OwnerRights rights(walk.identity);
    if (rights.error != 0)
        return rights.error;
    OwnedListing listing;
    if (int error = OpenListingOf(WalkTop(walk).fd.fd, std::string(), listing))
        return error;
    for (;;) {
        const dirent* item = nullptr;
        int error = SysReadDirectory(listing.listing, item);
        if (item == nullptr)
            return error;
        OfferCandidate(item->d_name, spelling, cut, found);
    }
}

// An EPERM on the way is a link that the rules do not let the run follow,
// or rights that could not be taken: told apart by taking them again.
PartFound FailedWith(const PathWalk& walk, int error, DosStatus& status)
{
    status = FailureForErrno(error, HostCall::Open);
    if (error == EPERM) {
        OwnerRights rights(walk.identity);
        status.cause = rights.error != 0 ? CauseRightsNotTaken : CauseLinkRefused;
    }
    return PartFound::Failed;
}

// Finds the host entry of one part where the walk stands: as spelt, else
// by the rules over one read of the directory. probe(name) looks at a name
// there (0 or the errno).
template <typename Probe>
PartFound FindPart(const PathWalk& walk, const std::string& spelling, Probe probe, DosRules& rules,
                   std::string& hostName, DosStatus& status)
{
    int error = probe(spelling);
    if (error == 0) {
        hostName = spelling;
        return PartFound::Yes;
    }
    if (error == ENOTDIR)
        return PartFound::DirectoryGone;
    if (error != ENOENT)
        return FailedWith(walk, error, status);

    std::string cut;
    bool dosPart = DosCutOf(spelling, cut);
    Candidates candidates;
    error = ReadCandidates(walk, spelling, dosPart ? cut : std::string(), candidates);
    if (error == ENOENT || error == ENOTDIR)
        return PartFound::DirectoryGone;
    if (error != 0)
        return FailedWith(walk, error, status);
    PartFound found = ChooseEntry(candidates, dosPart, cut, rules, hostName);
    if (found != PartFound::Yes)
        return found;

    error = probe(hostName);
    if (error == 0)
        return PartFound::Yes;
    if (error == ENOENT)
        return PartFound::Missing;
    if (error == ENOTDIR)
        return PartFound::DirectoryGone;
    return FailedWith(walk, error, status);
}

// Where the walk of the directory parts stands: the walk, and the host
// path of the parts as they were found.
struct WalkAt {
    PathWalk* walk;
    std::string path;
};

// The walk's directory parts, each entered as it is found.
struct HandleWalk {
    using Directory = WalkAt;
    using Name = std::string;
    using Entry = PosixEntry;

    PartFound FindPart(const WalkAt& at, const std::string& part, DosRules& rules, std::string& hostName,
                       PosixEntry& entry, DosStatus& failure) const
    {
        Reached reached;
        auto probe = [&](const std::string& name) { return ProbeDirectory(*at.walk, name, entry, reached); };
        PartFound found = ::FindPart(*at.walk, part, probe, rules, hostName, failure);
        if (found != PartFound::Yes || !IsDirectory(entry))
            return found;
        if (int error = EnterDirectory(*at.walk, reached))
            return FailedWith(*at.walk, error, failure);
        return found;
    }
    bool IsDirectory(const PosixEntry& entry) const { return S_ISDIR(entry.info.st_mode); }
    // FindPart has entered it already.
    WalkAt Below(const WalkAt& at, const std::string& name) const { return WalkAt{at.walk, PosixJoin(at.path, name)}; }
    bool SpeltSo(const std::string& name, const std::string& part) const { return name == part; }
    DosStatus NoDirectory(size_t) const { return DosAnswer(DosPathNotFound); }
};

// The walk from "/" to a drive root, as its host path is written.
DosStatus WalkToRoot(const std::string& root, PathWalk& walk)
{
    int error = WalkFromRoot(walk);
    if (error == 0)
        error = WalkHostPath(walk, root);
    if (error == ENOENT || error == ENOTDIR)
        return DosAnswer(DosInvalidDrive);
    return error == 0 ? DosStatus{} : FailureForErrno(error, HostCall::Open);
}

// The host's spelling of a directory part where the walk stands, the walk
// entered into it: false where the walk goes no further, hostName then the
// entry found, or the part as given where none is found as one.
bool SpellDirectoryPart(WalkAt& at, const std::string& part, DosRules& rules, std::string& hostName)
{
    PosixEntry entry;
    DosStatus failure;
    if (HandleWalk{}.FindPart(at, part, rules, hostName, entry, failure) != PartFound::Yes) {
        hostName = part;
        return false;
    }
    return S_ISDIR(entry.info.st_mode);
}

}  // namespace

DosStatus PosixLookUpDirectory(const NameParts& name, DosStatus refusal, PathWalk& walk, std::string& hostDirectory,
                              size_t& dosLength)
{
    if (name.parts.empty())
        return DosAnswer(DosFileNotFound);  // a root alone names no entry
    DosStatus rooted = WalkToRoot(name.root, walk);
    if (DosFailed(rooted))
        return rooted;
    DosRules rules{0, refusal};
    WalkAt at{&walk, name.root};
    bool allSpelt = false;
    DosStatus walked = WalkDirectories(HandleWalk{}, name.parts, name.parts.size() - 1, rules, at, allSpelt);
    if (DosFailed(walked))
        return walked;
    hostDirectory = at.path;
    dosLength = rules.length;
    return DosStatus{};
}

std::string PosixSpellingOf(const NameParts& name)
{
    PathWalk walk;
    bool walking = !DosFailed(WalkToRoot(name.root, walk));
    WalkAt at{&walk, name.root};
    DosRules rules{0, DosAnswer(DosBadName)};
    std::string path = name.root;
    for (size_t i = 0; i < name.parts.size(); ++i) {
        const std::string& part = name.parts[i];
        std::string hostName = part;
        if (walking && i + 1 < name.parts.size()) {
            walking = SpellDirectoryPart(at, part, rules, hostName);
        } else if (walking) {
            PosixEntry entry;
            if (DosFailed(PosixLookUpIn(walk, rules.length, part, false, hostName, entry)))
                hostName = part;
        }
        path = PosixJoin(path, hostName);
    }
    return path;
}

DosStatus PosixLookUpIn(const PathWalk& walk, size_t dosLength, const std::string& spelling, bool lastMayBeMissing,
                       std::string& hostName, PosixEntry& entry)
{
    entry = PosixEntry{};
    DosRules rules{dosLength, DosAnswer(DosBadName)};
    DosStatus failure;
    auto probe = [&](const std::string& name) { return ProbeLast(walk, name, entry); };
    PartFound found = FindPart(walk, spelling, probe, rules, hostName, failure);
    return AnswerForLastPart(found, lastMayBeMissing, rules, DosAnswer(DosPathNotFound), failure);
}
