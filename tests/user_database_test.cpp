// The user database as a privileged run reads it for the owner's groups:
// the files' rules as tables, then the real database with an account of
// the test's own.
#include "host/posix/user_database.h"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_account.h"

namespace {

// Checks the two parsers of account file text, FindUserInPasswd and GroupsInGroupFile, against
// tables, then GroupsOfUser against the system's own database. The table rows depend on the ids,
// names and line order of the two texts, so a change to a text may need its rows changed too. The
// last test makes a real group and account, and is skipped without root.
const std::string Passwd =
    "root:x:0:0:root:/root:/bin/bash\n"
    "# a comment:x:1500:1500::/:/bin/sh\n"
    "+nis:x:1501:1501::/:/bin/sh\n"
    "-nis:x:1502:1502::/:/bin/sh\n"
    "bbs:x:1500:1600:BBS:/srv/bbs:/usr/sbin/nologin\n"
    "again:x:1500:1700::/:/bin/sh\n"
    "odd:x:15x3:1503::/:/bin/sh\n"
    "short:x:1504\n"
    ":x:1505:1505::/:/bin/sh\n"
    "nouid:x:4294967295:1506::/:/bin/sh\n"
    "badgid:x:1507:-1::/:/bin/sh\n"
    "last:x:1508:1508::/:/bin/sh";

// Three lines bear the id 1500: the comment, bbs and again. The comment is passed over and the
// search stops at bbs, so the group is 1600 and not 1700.
TEST(UserDatabase, AUserIsTheFirstWellFormedLineOfItsId)
{
    struct Case {
        const char* rule;
        uid_t uid;
        bool found;
        std::string name;
        gid_t primary;
    } cases[] = {
        {"root", 0, true, "root", 0},
        {"the first line of the id, after a comment", 1500, true, "bbs", 1600},
        {"NIS compat lines are no entries", 1501, false, "", 0},
        {"nor are their removals", 1502, false, "", 0},
        {"an id that is no number", 1503, false, "", 0},
        {"a line without a group field", 1504, false, "", 0},
        {"an empty name", 1505, false, "", 0},
        {"the id -1 stands for none", 4294967295u, false, "", 0},
        {"a group that is no id", 1507, false, "", 0},
        {"the last line without its line end", 1508, true, "last", 1508},
        {"nobody of that id", 1509, false, "", 0},
    };
    for (const Case& c : cases) {
        // Neither start value occurs in the text, so a failed lookup that still writes to its
        // outputs shows up below.
        std::string name = "untouched";
        gid_t primary = 4242;
        EXPECT_EQ(FindUserInPasswd(Passwd, c.uid, name, primary), c.found) << c.rule;
        EXPECT_EQ(name, c.found ? c.name : "untouched") << c.rule;
        EXPECT_EQ(primary, c.found ? c.primary : 4242u) << c.rule;
    }
}

// The badgid and comment lines name bbs as a member, so wrongly accepting either would add a group
// to its result.
const std::string Group =
    "root:x:0:\n"
    "bbs:x:1600:\n"
    "sysops:x:1700:alice,bbs,carol\n"
    "prefix:x:1701:bbsop\n"
    "suffix:x:1702:xbbs\n"
    "again:x:1600:bbs\n"
    "nomembers:x:1703\n"
    "badgid:x:17x4:bbs\n"
    "# comment:x:1705:bbs\n"
    "alone:x:1706:bbs";

// For bbs the result starts with 1600, takes 1700 from sysops, drops the second 1600 from again
// and ends with 1706, in file order.
TEST(UserDatabase, AUsersGroupsArePrimaryFirstThenEachGroupNamingItOnce)
{
    struct Case {
        const char* rule;
        std::string name;
        // 1800 and 1900 stand in no group line: the primary is given back even so.
        gid_t primary;
        std::vector<gid_t> groups;
    } cases[] = {
        {"a member among others, the primary listed again, the last line", "bbs", 1600, {1600, 1700, 1706}},
        {"the primary alone where no group names the user", "dave", 1800, {1800}},
        {"a name that is part of another is not it", "bbso", 1800, {1800}},
        {"the first member", "alice", 1900, {1900, 1700}},
        {"the last member", "carol", 1900, {1900, 1700}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GroupsInGroupFile(Group, c.name, c.primary), c.groups) << c.rule;
}

// An account made here, a member of a group made here: the database gives
// both, the primary first; a user it does not know has no group at all.
TEST(UserDatabase, TheRealDatabaseGivesAnAccountsGroups)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make an account";
    // The group is made first because the account joins it by name.
    TestGroup other("velkug");
    TestAccount account("velkua", {other.name});
    ASSERT_TRUE(other.made && account.made);
    UserGroups found = GroupsOfUser(account.uid);
    EXPECT_TRUE(found.known);
    EXPECT_EQ(found.primary, account.gid);
    EXPECT_EQ(found.groups, (std::vector<gid_t>{account.gid, other.gid}));

    uid_t stranger = 3999999;
    // If this machine has an account of that id, the test stops here, as the checks below need an
    // unknown one.
    ASSERT_EQ(getpwuid(stranger), nullptr);
    UserGroups unknown = GroupsOfUser(stranger);
    EXPECT_FALSE(unknown.known);
    // The primary still holds a value for an unknown user, while the list stays empty.
    EXPECT_EQ(unknown.primary, OverflowGroup);
    EXPECT_EQ(unknown.groups, std::vector<gid_t>{});
}

}  // namespace
