// Copying a file's identity onto its replacement, and checking that the
// copy took: a replacement that lacks any of it must not be put in place,
// nor one whose old file has since been given more by another program.
#include "host/posix/file_identity.h"

#include <linux/fs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "host/posix/posix_calls.h"

namespace {

using Attributes = FileAttributes;

bool SameOwnerAndGroup(const struct stat& now, const struct statx& old)
{
    return now.st_uid == old.stx_uid && now.st_gid == old.stx_gid;
}

bool SameMode(const struct stat& now, const struct statx& old)
{
    return (now.st_mode & 07777) == (old.stx_mode & 07777);
}

// Asks an attribute call for its answer the way they give it: the size
// first, then the bytes; asked again when the answer grew in between.
template <typename AttributeCall>
int AskAttributes(AttributeCall call, std::string& bytes)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        size_t size = 0;
        if (int error = call(nullptr, 0, size))
            return error;
        bytes.assign(size, '\0');
        if (size == 0)
            return 0;
        int error = call(bytes.data(), bytes.size(), size);
        if (error == 0) {
            bytes.resize(size);
            return 0;
        }
        if (error != ERANGE)
            return error;
    }
    return ERANGE;
}

// Every extended attribute of fd, name and value.
int ReadAttributes(int fd, Attributes& attributes)
{
    attributes.clear();
    std::string names;
    int error = AskAttributes(
        [&](char* list, size_t size, size_t& length) { return SysListAttributes(fd, list, size, length); }, names);
    // A file system without them (FAT) has none, whichever way it says so.
    if (error == ENOTSUP || error == ENOSYS)
        return 0;
    if (error != 0)
        return error;
    // The names are each ended by a NUL.
    for (size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const char* name = names.c_str() + at;
        std::string value;
        error = AskAttributes(
            [&](char* bytes, size_t size, size_t& length) { return SysGetAttribute(fd, name, bytes, size, length); },
            value);
        // One that went away meanwhile is not there.
        if (error == ENODATA)
            continue;
        if (error != 0)
            return error;
        attributes[name] = value;
    }
    return 0;
}

// Keeps the attributes given, and room for the longest list or value of
// them read again.
void KeepGiven(Attributes& given, GivenExtras& extras)
{
    size_t list = 0, longest = 0;
    for (const auto& [name, value] : given) {
        list += name.size() + 1;
        longest = std::max(longest, value.size());
    }
    extras.room.assign(std::max(list, longest) + 1, '\0');
    extras.attributes = std::move(given);
}

// Makes the new file's attributes those of the old: the ones it lacks or
// has otherwise set, the ones it has of its own (a directory's default ACL)
// removed, then read back.
int CopyAttributes(int fd, int oldFd, GivenExtras& given)
{
    Attributes old, fresh;
    if (int error = ReadAttributes(oldFd, old))
        return error;
    if (int error = ReadAttributes(fd, fresh))
        return error;
    if (fresh == old) {
        KeepGiven(old, given);
        return 0;
    }
    for (const auto& attribute : old) {
        auto found = fresh.find(attribute.first);
        if (found != fresh.end() && found->second == attribute.second)
            continue;
        const std::string& name = attribute.first;
        const std::string& value = attribute.second;
        if (int error = SysSetAttribute(fd, name, value))
            return error;
    }
    for (const auto& attribute : fresh) {
        const std::string& name = attribute.first;
        if (int error = old.count(name) ? 0 : SysRemoveAttribute(fd, name))
            return error;
    }
    if (int error = ReadAttributes(fd, fresh))
        return error;
    if (fresh != old)
        return EPERM;
    KeepGiven(old, given);
    return 0;
}

// Whether oldFd has exactly the attributes given, read into the room kept:
// a list or a value longer than it is a change.
int SameAttributes(int oldFd, GivenExtras& given, bool& same)
{
    same = false;
    char* room = given.room.data();
    size_t size = given.room.size(), length = 0;
    int error = SysListAttributes(oldFd, room, size, length);
    if (error == ENOTSUP || error == ENOSYS) {
        same = given.attributes.empty();
        return 0;
    }
    if (error != 0)
        return error == ERANGE ? 0 : error;
    size_t names = 0;
    for (size_t at = 0; at < length; ++names) {
        std::string_view name(room + at, strnlen(room + at, length - at));
        if (!given.attributes.contains(name))
            return 0;
        at += name.size() + 1;
    }
    if (names != given.attributes.size())
        return 0;
    for (const auto& [name, value] : given.attributes) {
        if ((error = SysGetAttribute(oldFd, name.c_str(), room, size, length)) != 0)
            return error == ENODATA || error == ERANGE ? 0 : error;
        if (std::string_view(room, length) != value)
            return 0;
    }
    same = true;
    return 0;
}

}  // namespace

// A file system that keeps no owners or modes (FAT) gives every file the
// mount's, and may implement no call to change them: they are asked for
// only where the new file's differ.
int GiveOwnerAndGroup(int fd, const struct statx& old, mode_t& mode)
{
    struct stat now {};
    if (int error = SysFileStat(fd, now))
        return error;
    mode = now.st_mode;
    if (SameOwnerAndGroup(now, old))
        return 0;
    int error = SysChangeOwner(fd, old.stx_uid, old.stx_gid);
    if (error == 0)
        return 0;
    if (now.st_gid != old.stx_gid && SysChangeOwner(fd, static_cast<uid_t>(-1), old.stx_gid) != 0)
        return error;
    return now.st_uid == old.stx_uid ? 0 : error;
}

int GiveModeAndAttributes(int fd, mode_t mode, int oldFd, const struct statx& old, GivenExtras& given)
{
    bool sameMode = (mode & 07777) == (old.stx_mode & 07777);
    if (int error = sameMode ? 0 : SysChangeMode(fd, old.stx_mode & 07777))
        return error;
    if (int error = CopyAttributes(fd, oldFd, given))
        return error;
    struct stat now {};
    if (int error = SysFileStat(fd, now))
        return error;
    return SameOwnerAndGroup(now, old) && SameMode(now, old) ? 0 : EPERM;
}

namespace {

// The flags a file's owner may give it, less append-only and immutable,
// which no file the program writes has.
constexpr int GivenFlags = FS_FL_USER_MODIFIABLE & ~(FS_IMMUTABLE_FL | FS_APPEND_FL);

// A file system that keeps no flags says so one of these ways.
bool KeepsNoFlags(int error)
{
    return error == ENOTTY || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

}  // namespace

int GiveFlags(int fd, int oldFd, GivenExtras& given)
{
    int old = 0;
    given.flagsKept = false;
    if (int error = SysGetFileFlags(oldFd, old))
        return KeepsNoFlags(error) ? 0 : error;
    given.flagsKept = true;
    given.flags = old & GivenFlags;
    int fresh = 0;
    if (int error = SysGetFileFlags(fd, fresh))
        return KeepsNoFlags(error) && (old & GivenFlags) == 0 ? 0 : error;
    if ((fresh & GivenFlags) == (old & GivenFlags))
        return 0;
    int wanted = (fresh & ~GivenFlags) | (old & GivenFlags);
    if (int error = SysSetFileFlags(fd, wanted))
        return error;
    if (int error = SysGetFileFlags(fd, fresh))
        return error;
    return (fresh & GivenFlags) == (old & GivenFlags) ? 0 : EPERM;
}

namespace {

bool SameChangeTime(const struct stat& now, const struct statx& old)
{
    // tv_nsec is a 32-bit long on armhf, stx_ctime's an unsigned one.
    return now.st_ctim.tv_sec == old.stx_ctime.tv_sec &&
           static_cast<long long>(now.st_ctim.tv_nsec) == static_cast<long long>(old.stx_ctime.tv_nsec);
}

int SameFlags(int oldFd, const GivenExtras& given, bool& same)
{
    int flags = 0;
    int error = SysGetFileFlags(oldFd, flags);
    if (error != 0 && !KeepsNoFlags(error))
        return error;
    same = error == 0 ? given.flagsKept && (flags & GivenFlags) == given.flags : !given.flagsKept;
    return 0;
}

}  // namespace

int StillAsGiven(int oldFd, const struct statx& old, GivenExtras& given, bool changeTime, bool& same)
{
    same = false;
    struct stat now {};
    if (int error = SysFileStat(oldFd, now))
        return error;
    if (!SameOwnerAndGroup(now, old) || !SameMode(now, old) || now.st_nlink != old.stx_nlink)
        return 0;
    if (changeTime && !SameChangeTime(now, old))
        return 0;
    if (int error = SameFlags(oldFd, given, same); error != 0 || !same)
        return error;
    return SameAttributes(oldFd, given, same);
}
