// The walk from the root with handles, links followed by their text.
#include "host/posix/path_walk.h"

#include <fcntl.h>
#include <linux/magic.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "host/host_notices.h"
#include "host/posix/posix_calls.h"

namespace {

// As many links as the kernel follows in one lookup.
constexpr int MostLinks = 40;
// The inode of the root of a /proc, the only directory there whose links
// (self, thread-self, mounts, net) are texts and not magic.
constexpr ino_t ProcRootInode = 1;

// Whether the link found in top is one of /proc's magic links (a process's
// fd, cwd, root, exe, ...), which the kernel would jump through to an open
// file, past every directory on the way: 0 or the errno.
int IsMagicLink(const WalkStep& top, const Reached& link, bool& magic)
{
    int64_t type = 0;
    if (int error = SysFileSystemType(link.fd.fd, type))
        return error;
    bool procRoot = top.info.st_ino == ProcRootInode && top.info.st_dev == link.info.st_dev;
    magic = type == PROC_SUPER_MAGIC && !procRoot;
    return 0;
}

int ReadText(int link, std::string& text)
{
    char buffer[4096];
    size_t length = 0;
    if (int error = SysReadLinkOf(link, buffer, sizeof buffer, length))
        return error;
    if (length == sizeof buffer)
        return ENAMETOOLONG;
    text.assign(buffer, length);
    return 0;
}

// What a name is to be: a directory to enter, or an entry of any kind.
enum class Expect { Directory, Entry };

// What is at name where the walk stands, not followed, looked at with the
// walk's rights: its handle and status. A directory expected is opened as
// one first, which mounts an automounted directory as a path through it
// would. 0 or the errno.
int LookAt(const PathWalk& walk, const std::string& name, Expect expect, Reached& found)
{
    OwnerRights rights(walk.identity);
    if (rights.error != 0)
        return rights.error;
    const WalkStep& top = WalkTop(walk);
    // A NUL byte, which no host name holds, is missing.
    if (name.find('\0') != std::string::npos)
        return ENOENT;
    int flags = O_PATH | O_NOFOLLOW;
    int error = expect == Expect::Directory ? SysOpenAt(top.fd.fd, name, flags | O_DIRECTORY, 0, found.fd.fd) : ENOTDIR;
    // No directory: a link, or anything else, which its status tells.
    if (error == ENOTDIR)
        error = SysOpenAt(top.fd.fd, name, flags, 0, found.fd.fd);
    if (error == 0)
        error = SysFileStat(found.fd.fd, found.info);
    if (error == 0)
        found.path = PosixJoin(top.path, name);
    return error;
}

// The text of a link found where the walk stands, and the rights it is
// followed with: the walk's, taken in a directory with the sticky bit by
// the link's owner, whose entry it is there (EntryOwnerIn). Only a link
// that MayFollowLinkOf allows, and no magic link (EPERM otherwise).
int LinkToFollow(const PathWalk& walk, const Reached& link, std::string& text, DirectoryIdentity& rights)
{
    const WalkStep& top = WalkTop(walk);
    rights = walk.identity;
    if (walk.narrows)
        NarrowTo(rights, EntryOwnerIn(top.info, link.info));
    if (!MayFollowLinkOf(rights, link.info.st_uid))
        return EPERM;
    bool magic = false;
    if (int error = IsMagicLink(top, link, magic))
        return error;
    return magic ? EPERM : ReadText(link.fd.fd, text);
}

int Reach(PathWalk& walk, const std::string& name, Expect expect, Reached& reached);

// The place a link's text names, walked from where the link is: "/" goes
// back to the root, ".." one directory back, and the last name is reached,
// not entered. A text ending in "/", "." or ".." names the directory the
// walk then stands in.
int ReachText(PathWalk& walk, const std::string& text, Expect expect, Reached& reached)
{
    if (text.empty())
        return ENOENT;
    if (text[0] == '/')
        walk.steps.erase(walk.steps.begin() + 1, walk.steps.end());
    size_t from = 0;
    for (;;) {
        size_t slash = text.find('/', from);
        std::string part = text.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        bool last = slash == std::string::npos;
        if (part == "..") {
            if (walk.steps.size() > 1)
                walk.steps.pop_back();
        } else if (!part.empty() && part != ".") {
            if (last)
                return Reach(walk, part, expect, reached);
            Reached directory;
            if (int error = Reach(walk, part, Expect::Directory, directory))
                return error;
            if (int error = EnterDirectory(walk, directory))
                return error;
        }
        if (last)
            break;
        from = slash + 1;
    }
    reached = Reached{};
    reached.info = WalkTop(walk).info;
    reached.path = WalkTop(walk).path;
    return 0;
}

// Follows a link found where walk stands, on a walk of its own.
int Follow(const PathWalk& walk, const Reached& link, Expect expect, PathWalk& along, Reached& reached)
{
    if (walk.links >= MostLinks)
        return ELOOP;
    std::string text;
    DirectoryIdentity rights;
    if (int error = LinkToFollow(walk, link, text, rights))
        return error;
    if (int error = CopyWalk(walk, along))
        return error;
    along.identity = rights;
    along.links = walk.links + 1;
    return ReachText(along, text, expect, reached);
}

// The entry at name reached, the walk moved where a link's text leads: it
// moves only where the text leads somewhere, so that a name that misses is
// looked for again where the walk stood.
int Reach(PathWalk& walk, const std::string& name, Expect expect, Reached& reached)
{
    Reached found;
    if (int error = LookAt(walk, name, expect, found))
        return error;
    if (!S_ISLNK(found.info.st_mode)) {
        reached = std::move(found);
        return 0;
    }
    PathWalk along;
    int error = Follow(walk, found, expect, along, reached);
    if (error == 0)
        walk = std::move(along);
    else {
        walk.refused = along.refused;
        walk.refusedUnknownUser = along.refusedUnknownUser;
    }
    return error;
}

}  // namespace

int WalkFromRoot(PathWalk& walk)
{
    walk = PathWalk{};
    walk.narrows = RunHasRightsBeyondAUser();
    Reached root;
    if (int error = SysOpen("/", O_PATH | O_DIRECTORY, 0, root.fd.fd))
        return error;
    if (int error = SysFileStat(root.fd.fd, root.info))
        return error;
    root.path.push_back('/');  // not = "/": g++ 12 warns falsely at -O3
    return EnterDirectory(walk, root);
}

int WalkHostPath(PathWalk& walk, const std::string& path)
{
    Reached directory;
    if (int error = ReachText(walk, path, Expect::Directory, directory))
        return error;
    return EnterDirectory(walk, directory);
}

int ReachEntry(PathWalk& walk, const std::string& name, Reached& reached)
{
    return Reach(walk, name, Expect::Directory, reached);
}

int ReachEntryFrom(const PathWalk& walk, const std::string& name, Reached& reached, DirectoryIdentity& identity)
{
    Reached found;
    if (int error = LookAt(walk, name, Expect::Entry, found))
        return error;
    identity = walk.identity;
    if (!S_ISLNK(found.info.st_mode)) {
        reached = std::move(found);
        return 0;
    }
    PathWalk along;
    int error = Follow(walk, found, Expect::Entry, along, reached);
    identity = along.identity;
    return error;
}

int EnterDirectory(PathWalk& walk, Reached& directory)
{
    if (directory.fd.fd < 0)
        return 0;  // the walk stands there already
    if (!S_ISDIR(directory.info.st_mode))
        return ENOTDIR;
    if (walk.narrows) {
        DirectoryWriters writers;
        if (int error = WritersOf(directory.fd.fd, directory.info, writers))
            return error;
        DirectoryIdentity changer = ChangerOf(writers);
        if (changer.rights == Rights::Refused) {
            // Told where it is met: the refusal is the operator's to mend.
            walk.refused = directory.path;
            walk.refusedUnknownUser = changer.unknownUser;
            TellHostNotice(changer.unknownUser ? Say::DirectoryOfUnknownUser : Say::DirectoryRefused,
                           {directory.path, "", ""});
            return EACCES;
        }
        NarrowTo(walk.identity, changer);
    }
    walk.steps.push_back(WalkStep{std::move(directory.fd), directory.info, directory.path});
    return 0;
}

const WalkStep& WalkTop(const PathWalk& walk)
{
    return walk.steps.back();
}

int CopyWalk(const PathWalk& walk, PathWalk& copy)
{
    copy = PathWalk{};
    for (const WalkStep& step : walk.steps) {
        WalkStep held{OwnedFd{}, step.info, step.path};
        if (int error = SysDuplicate(step.fd.fd, held.fd.fd))
            return error;
        copy.steps.push_back(std::move(held));
    }
    copy.identity = walk.identity;
    copy.narrows = walk.narrows;
    return 0;
}

std::string PosixJoin(const std::string& directory, const std::string& name)
{
    if (directory == "/")
        return "/" + name;
    return directory + "/" + name;
}
