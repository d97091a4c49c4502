// Who may write a directory: its mode bits, or its access ACL read from
// its extended attribute.
#include "host/posix/directory_writers.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

#include "host/posix/owned.h"
#include "host/posix/posix_calls.h"

namespace {

constexpr char AccessAclName[] = "system.posix_acl_access";
// The largest value of an extended attribute the kernel gives.
constexpr size_t MostAclBytes = 65536;

// The ACL's form in its extended attribute: a version, then entries of a
// tag, a permission and a user or group id.
constexpr uint32_t AclVersion = 2;
constexpr size_t HeaderBytes = 4;
constexpr size_t EntryBytes = 8;
enum AclTag : uint16_t { OwnerEntry = 0x01, UserEntry = 0x02, OwnGroupEntry = 0x04, GroupEntry = 0x08,
                         MaskEntry = 0x10, OthersEntry = 0x20 };
constexpr uint16_t MayWrite = 0x02;

struct AclEntry {
    uint16_t tag;
    uint16_t permission;
    uint32_t id;
};

uint32_t LittleEndian(const std::string& bytes, size_t at, size_t width)
{
    uint32_t value = 0;
    for (size_t i = width; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The entries of the ACL's bytes: EINVAL for another version, a cut entry
// or a tag the kernel does not give.
int AclEntries(const std::string& acl, std::vector<AclEntry>& entries)
{
    if (acl.size() < HeaderBytes || (acl.size() - HeaderBytes) % EntryBytes != 0 ||
        LittleEndian(acl, 0, 4) != AclVersion)
        return EINVAL;
    for (size_t at = HeaderBytes; at < acl.size(); at += EntryBytes) {
        AclEntry entry{static_cast<uint16_t>(LittleEndian(acl, at, 2)),
                       static_cast<uint16_t>(LittleEndian(acl, at + 2, 2)), LittleEndian(acl, at + 4, 4)};
        switch (entry.tag) {
        case OwnerEntry: case UserEntry: case OwnGroupEntry: case GroupEntry: case MaskEntry: case OthersEntry:
            entries.push_back(entry);
            break;
        default:
            return EINVAL;
        }
    }
    return 0;
}

// An ACL the kernel would take: its owner's, own group's and others'
// entries once each, and one mask where there is a named entry (at most one
// otherwise). Any other is not guessed at.
bool WellFormed(const std::vector<AclEntry>& entries)
{
    int counts[OthersEntry + 1] = {};
    for (const AclEntry& entry : entries)
        ++counts[entry.tag];
    bool named = counts[UserEntry] + counts[GroupEntry] > 0;
    return counts[OwnerEntry] == 1 && counts[OwnGroupEntry] == 1 && counts[OthersEntry] == 1 &&
           counts[MaskEntry] <= 1 && (!named || counts[MaskEntry] == 1);
}

// The ACL's whole permission for the entries the mask limits: the mask's.
uint16_t MaskOf(const std::vector<AclEntry>& entries)
{
    for (const AclEntry& entry : entries)
        if (entry.tag == MaskEntry)
            return entry.permission;
    return 0xffff;
}

// The access ACL of the directory held by fd, empty where the answer is
// not 0: through /proc/self/fd, which needs no right on the directory;
// without /proc, through the directory opened to read.
int ReadAccessAcl(int fd, std::string& acl)
{
    acl.resize(MostAclBytes);
    size_t length = 0;
    int error = SysGetAttributeOfPath("/proc/self/fd/" + std::to_string(fd), AccessAclName, acl.data(), acl.size(),
                                      length);
    if (error == ENOENT) {
        OwnedFd opened;
        if ((error = SysOpenAt(fd, ".", O_RDONLY | O_DIRECTORY, 0, opened.fd)) == 0)
            error = SysGetAttribute(opened.fd, AccessAclName, acl.data(), acl.size(), length);
    }
    acl.resize(error == 0 ? length : 0);
    return error;
}

}  // namespace

DirectoryWriters WritersByMode(const struct stat& directory)
{
    DirectoryWriters writers{directory.st_uid, (directory.st_mode & S_ISVTX) != 0,
                             (directory.st_mode & S_IWOTH) != 0};
    if (directory.st_mode & S_IWGRP)
        writers.groups.push_back(directory.st_gid);
    return writers;
}

int WritersByAcl(const struct stat& directory, const std::string& acl, DirectoryWriters& writers)
{
    std::vector<AclEntry> entries;
    if (int error = AclEntries(acl, entries))
        return error;
    if (!WellFormed(entries))
        return EINVAL;
    writers = DirectoryWriters{directory.st_uid, (directory.st_mode & S_ISVTX) != 0};
    uint16_t mask = MaskOf(entries);
    for (const AclEntry& entry : entries) {
        bool limited = entry.tag == UserEntry || entry.tag == OwnGroupEntry || entry.tag == GroupEntry;
        if (!(entry.permission & (limited ? mask : 0xffff) & MayWrite))
            continue;
        if (entry.tag == UserEntry)
            writers.users.push_back(entry.id);
        else if (entry.tag == GroupEntry)
            writers.groups.push_back(entry.id);
        else if (entry.tag == OwnGroupEntry)
            writers.groups.push_back(directory.st_gid);
        else if (entry.tag == OthersEntry)
            writers.others = true;
    }
    return 0;
}

int WritersOf(int fd, const struct stat& directory, DirectoryWriters& writers)
{
    writers = WritersByMode(directory);
    std::string acl;
    int error = ReadAccessAcl(fd, acl);
    // No extended ACL, or none on this file system: the mode says it all.
    if (error == ENODATA || error == EOPNOTSUPP)
        return 0;
    if (error != 0)
        return error;
    return WritersByAcl(directory, acl, writers);
}
