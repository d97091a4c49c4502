// Who may write a directory: the access ACL's bytes as a table, then real
// directories given ACLs by setfacl, read through an O_PATH handle as the
// walk holds them.
#include "host/posix/directory_writers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "test_account.h"  // Command
#include "test_support.h"

namespace {

// Checks who is reported as able to write a directory, from three sources: raw ACL bytes, mode
// bits and a real directory's descriptor. Entry lists pass through With and AclBytes into the
// kernel's byte form and go to WritersByAcl beside a made-up stat from Directory, so that table
// needs no file system. The mode table gives such a stat to WritersByMode alone. The last test
// makes a directory, sets its mode and then its ACL, and WritersOfDirectory asks WritersOf about
// it.
struct Entry {
    uint16_t tag;
    uint16_t permission;
    uint32_t id;
};

// The ACL entries' tags and permissions as acl(5) names them.
constexpr uint16_t UserObj = 0x01, User = 0x02, GroupObj = 0x04, Group = 0x08, Mask = 0x10, Other = 0x20;
constexpr uint16_t R = 4, W = 2, X = 1;
constexpr uint32_t None = 0xffffffff;

// Puts the lowest byte first and drops the bits above the width: 0x0102 with width 2 becomes 02
// 01.
void PutLittleEndian(std::string& bytes, uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes.push_back(static_cast<char>(value >> (8 * i) & 0xff));
}

// Four bytes of version, then eight for each entry, so a minimal ACL of three entries is 4 + 3 * 8
// = 28 bytes. Entries are written as given, neither sorted nor checked; that is how the table can
// build ACLs with two masks or an unknown tag.
std::string AclBytes(const std::vector<Entry>& entries, uint32_t version = 2)
{
    std::string bytes;
    PutLittleEndian(bytes, version, 4);
    for (const Entry& entry : entries) {
        PutLittleEndian(bytes, entry.tag, 2);
        PutLittleEndian(bytes, entry.permission, 2);
        PutLittleEndian(bytes, entry.id, 4);
    }
    return bytes;
}

// The minimal ACL of a 0755 directory, with the entries given before its
// others' entry.
std::vector<Entry> With(std::vector<Entry> named, uint16_t others = R | X)
{
    // Named entries land between the own group's and the others', so a caller who lists users,
    // groups and then the mask gets tag order. The own group has R | X here: a case that needs it
    // to write has to spell out its entries.
    std::vector<Entry> entries{{UserObj, R | W | X, None}, {GroupObj, R | X, None}};
    entries.insert(entries.end(), named.begin(), named.end());
    entries.push_back({Other, others, None});
    return entries;
}

struct stat Directory(uid_t owner, gid_t group, mode_t mode)
{
    struct stat info {};
    info.st_uid = owner;
    info.st_gid = group;
    info.st_mode = S_IFDIR | mode;
    return info;
}

// Each row is judged with a directory of owner 1500, group 700 and mode 0755. That mode gives
// write to neither group nor others, so a 700 or a true in the expected columns can come from the
// ACL alone.
TEST(DirectoryWriters, TheAccessAclsBytesSayWhoMayWrite)
{
    struct Case {
        const char* rule;
        std::string acl;
        int error;
        std::vector<uid_t> users;
        std::vector<gid_t> groups;
        bool others;
    } cases[] = {
        {"a minimal ACL: nobody but the owner", AclBytes(With({})), 0, {}, {}, false},
        {"a minimal ACL whose own group may write", AclBytes({{UserObj, R | W | X, None}, {GroupObj, R | W | X, None},
                                                              {Other, R | X, None}}),
         0, {}, {700}, false},
        {"a minimal ACL that others may write", AclBytes(With({}, R | W | X)), 0, {}, {}, true},
        {"a named user", AclBytes(With({{User, R | W | X, 1500}, {Mask, R | W | X, None}})), 0, {1500}, {}, false},
        {"a named user who may only read", AclBytes(With({{User, R | X, 1500}, {Mask, R | W | X, None}})), 0, {}, {},
         false},
        {"a named user whose write the mask takes away",
         AclBytes(With({{User, R | W | X, 1500}, {Mask, R | X, None}})), 0, {}, {}, false},
        {"a named group", AclBytes(With({{Group, W, 1600}, {Mask, W, None}})), 0, {}, {1600}, false},
        {"a named group whose write the mask takes away", AclBytes(With({{Group, R | W | X, 1600}, {Mask, R, None}})),
         0, {}, {}, false},
        {"the own group's write through the mask",
         AclBytes({{UserObj, R | W | X, None}, {GroupObj, R | W | X, None}, {User, R, 1500}, {Mask, W, None},
                   {Other, 0, None}}),
         0, {}, {700}, false},
        {"the own group's write taken away by the mask",
         AclBytes({{UserObj, R | W | X, None}, {GroupObj, R | W | X, None}, {User, R, 1500}, {Mask, R | X, None},
                   {Other, 0, None}}),
         0, {}, {}, false},
        {"a mask with write gives none to the own group that has none",
         AclBytes(With({{User, R, 1500}, {Mask, R | W | X, None}})), 0, {}, {}, false},
        {"the mask does not limit others", AclBytes(With({{User, R, 1500}, {Mask, R, None}}, W)), 0, {}, {}, true},
        {"several named users and groups, in order",
         AclBytes(With({{User, W, 1500}, {User, R, 1501}, {User, W | X, 1502}, {Group, W, 1600}, {Group, X, 1601},
                        {Mask, R | W | X, None}})),
         0, {1500, 1502}, {1600}, false},
        {"ids to the top of 32 bits", AclBytes(With({{User, W, 0x89abcdef}, {Mask, W, None}})), 0, {0x89abcdef}, {},
         false},
        {"empty", "", EINVAL, {}, {}, false},
        {"a header cut short", std::string("\x02\x00\x00", 3), EINVAL, {}, {}, false},
        {"another version", AclBytes(With({}), 1), EINVAL, {}, {}, false},
        {"an entry cut short", AclBytes(With({})).substr(0, 4 + 3 * 8 - 1), EINVAL, {}, {}, false},
        {"a tag the kernel does not give", AclBytes(With({{0x40, W, 1500}})), EINVAL, {}, {}, false},
        {"a named user without a mask", AclBytes(With({{User, W, 1500}})), EINVAL, {}, {}, false},
        {"two masks", AclBytes(With({{User, W, 1500}, {Mask, W, None}, {Mask, 0, None}})), EINVAL, {}, {}, false},
        {"no others' entry", AclBytes({{UserObj, R | W | X, None}, {GroupObj, 5, None}}), EINVAL, {}, {}, false},
        {"two own groups' entries", AclBytes(With({{GroupObj, W, None}})), EINVAL, {}, {}, false},
    };
    // Worked row, the own group's write through the mask: 7 & 2 leaves write, so 700 is listed,
    // while user 1500 has 4 & 2 = 0 and is not. The others' entry is not masked. The entry cut
    // short keeps 27 of 28 bytes and must give EINVAL.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        DirectoryWriters writers;
        ASSERT_EQ(WritersByAcl(Directory(1500, 700, 0755), c.acl, writers), c.error);
        if (c.error != 0)
            continue;
        EXPECT_EQ(writers.owner, 1500u);
        EXPECT_FALSE(writers.sticky);
        EXPECT_EQ(writers.users, c.users);
        EXPECT_EQ(writers.groups, c.groups);
        EXPECT_EQ(writers.others, c.others);
    }
}

TEST(DirectoryWriters, TheModeBitsSayWhoMayWriteWithoutAnAcl)
{
    struct Case {
        const char* rule;
        mode_t mode;
        std::vector<gid_t> groups;
        bool others;
        bool sticky;
    } cases[] = {
        {"the owner alone", 0755, {}, false, false},
        {"its group", 0775, {700}, false, false},
        {"others", 0757, {}, true, false},
        {"everyone, with the sticky bit", 01777, {700}, true, true},
        {"the owner may not write it either: still its owner", 0555, {}, false, false},
    };
    // 0775 has the group's write bit 020, so group 700 is listed; 0757 has 002, so others is true;
    // 01777 has both, and its sticky bit is reported beside them rather than taking them away.
    // Mode bits name no users, hence the empty list.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        DirectoryWriters writers = WritersByMode(Directory(1500, 700, c.mode));
        EXPECT_EQ(writers.owner, 1500u);
        EXPECT_EQ(writers.users, std::vector<uid_t>{});
        EXPECT_EQ(writers.groups, c.groups);
        EXPECT_EQ(writers.others, c.others);
        EXPECT_EQ(writers.sticky, c.sticky);
    }
}

// The writers of a real directory, as the kernel's own ACL gives them.
DirectoryWriters WritersOfDirectory(const std::string& path)
{
    int fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("open " + path);
    struct stat info {};
    fstat(fd, &info);
    DirectoryWriters writers;
    int error = WritersOf(fd, info, writers);
    close(fd);
    if (error != 0)
        throw std::runtime_error("WritersOf " + path + ": " + std::to_string(error));
    return writers;
}

// Stands for the directory's own group, the test's.
constexpr gid_t OwnGroup = 0xfffffffe;

TEST(DirectoryWriters, ARealDirectorysAclIsReadThroughItsHandle)
{
    struct Case {
        const char* rule;
        mode_t mode;
        const char* acl;  // setfacl -m, or none
        std::vector<uid_t> users;
        std::vector<gid_t> groups;
        bool others;
    } cases[] = {
        {"no extended ACL", 0775, nullptr, {}, {OwnGroup}, false},
        {"a named user", 0755, "u:1500:rwx", {1500}, {}, false},
        {"a named group", 0755, "g:1600:rwx", {}, {1600}, false},
        {"a named user and group, the mask without write", 0755, "u:1500:rwx,g:1600:rwx,m::rx", {}, {}, false},
        {"the own group through the mask, a named user who may read", 0755, "g::rwx,u:1500:r", {}, {OwnGroup}, false},
        {"others and a named user", 0757, "u:1500:rw", {1500}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        TempDir top;
        std::string directory = top.path + "/d";
        mkdir(directory.c_str(), 0755);
        // mkdir's mode is cut by the umask, so chmod sets the exact bits: under umask 022 a 0775
        // would become 0755. It has to come before setfacl, since on a directory with a mask chmod
        // changes the mask instead of the own group's entry.
        chmod(directory.c_str(), c.mode);
        // Unless m: is given, setfacl makes the mask the union of the own group's and the named
        // entries: u:1500:rwx on 0755 gets the mask rwx and its write counts, while m::rx leaves
        // both named writes without effect.
        if (c.acl != nullptr) {
            ASSERT_EQ(Command({"/bin/setfacl", "-m", c.acl, directory}), 0);
        }
        DirectoryWriters writers = WritersOfDirectory(directory);
        EXPECT_EQ(writers.owner, getuid());
        EXPECT_EQ(writers.users, c.users);
        // The test's group is not known when the table is written, so OwnGroup is exchanged for
        // getgid() here; a named group such as 1600 stays as it is.
        std::vector<gid_t> groups;
        for (gid_t group : c.groups)
            groups.push_back(group == OwnGroup ? getgid() : group);
        EXPECT_EQ(writers.groups, groups);
        EXPECT_EQ(writers.others, c.others);
    }
}

}  // namespace
