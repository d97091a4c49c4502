// Refusals whose cause is the file's own state, through the binary: a file
// the in-place way would strip of its set-ID bits or file capability, a
// link to nothing at SCHEDULE.BBS, and the words root's run gets where it
// works with an account's rights.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "test_account.h"
#include "test_support.h"

namespace {

const std::string Refused = "\r\nAborting with error 75\r\n";

bool Tagged(const std::string& content)
{
    return content.find("~VELK Zone 1/919 - ") != std::string::npos;
}

// security.capability as setcap cap_net_raw+ep writes it (revision 2).
std::string NetRawCapability()
{
    const uint32_t words[5] = {0x02000001, 1u << 13, 0, 0, 0};
    return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

std::string CapabilityOf(const std::string& path)
{
    char value[64] = {};
    ssize_t length = getxattr(path.c_str(), "security.capability", value, sizeof value);
    return length < 0 ? "" : std::string(value, static_cast<size_t>(length));
}

mode_t ModeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

const TestAccount& Account()
{
    static TestAccount account("velkrf");
    return account;
}

class RunRefusals : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: file capabilities and another user's files";
        ASSERT_TRUE(Account().made) << "the test account could not be made";
    }
};

struct BitsCase {
    const char* what;
    mode_t mode;
    bool capability;
    bool hardLink;      // a second link elsewhere: the in-place way
    bool accountsFile;  // the account's directory and file, root's run takes its rights
    bool refused;
};

// The in-place way would lose what the kernel takes away on a write
// (set-user-ID, set-group-ID with the group's execute bit, a file
// capability): refused before any byte is written, file and mode as they
// were. The rename way keeps them all; a set-group-ID bit without group
// execute survives a write and is written in place.
TEST_F(RunRefusals, InPlaceASetIdFileOrAFileCapabilityIsRefusedUnwritten)
{
    const BitsCase cases[] = {
        {"4755 in place", 04755, false, true, false, true},
        {"2755 in place", 02755, false, true, false, true},
        {"6755 in place, root's run on the account's file", 06755, false, true, true, true},
        {"4644 in place, root's run on the account's file", 04644, false, true, true, true},
        {"a file capability in place", 0755, true, true, false, true},
        {"2644 in place: the kernel keeps it", 02644, false, true, true, false},
        {"4755 replaced", 04755, false, false, false, false},
        {"6755 replaced, root's run on the account's file", 06755, false, false, true, false},
        {"a file capability replaced", 0755, true, false, false, false},
    };
    for (const BitsCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir top;
        chmod(top.path.c_str(), 0755);
        std::string bbs = top.path + "/bbs", file = bbs + "/SCHEDULE.BBS", other = top.path + "/other";
        mkdir(bbs.c_str(), 0755);
        WriteBytes(file, Schedule);
        if (c.accountsFile) {
            Chown(bbs, Account().uid, Account().gid);
            Chown(file, Account().uid, Account().gid);
        }
        chmod(file.c_str(), c.mode);
        std::string capability = NetRawCapability();
        if (c.capability) {
            ASSERT_EQ(setxattr(file.c_str(), "security.capability", capability.data(), capability.size(), 0), 0);
        }
        if (c.hardLink) {
            ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
        }

        RunResult run = RunProgram({VelktagBinary, "/Z1"}, {"QXPATH=" + bbs, "VELKTAG_EXIT_STATUS=1"});
        EXPECT_EQ(ModeOf(file), c.mode);
        EXPECT_EQ(CapabilityOf(file), c.capability ? NetRawCapability() : "");
        EXPECT_EQ(Entries(bbs), std::set<std::string>{"SCHEDULE.BBS"});
        if (c.refused) {
            EXPECT_EQ(run.status, 2);
            EXPECT_TRUE(run.out.ends_with(Refused)) << run.out;
            EXPECT_EQ(ReadBytes(file), Schedule);
            EXPECT_NE(run.err.find(file + " has a set-user-ID or set-group-ID bit or a file capability"),
                      std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find("chmod u-s,g-s " + file + " and setcap -r " + file), std::string::npos);
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(Tagged(ReadBytes(file)));
            EXPECT_EQ(run.err, "");
        }
    }
}

// A link to nothing at SCHEDULE.BBS is said as such, with or without a
// master, and nothing is made or written; the link stays.
TEST_F(RunRefusals, ALinkToNothingAtTheNameIsSaidAsSuch)
{
    struct Case {
        const char* what;
        bool master;
        const char* number;
    };
    for (const Case& c : {Case{"with VELKTAG_MASTER", true, "75"}, Case{"without a master", false, "53"}}) {
        SCOPED_TRACE(c.what);
        BbsDirectory bbs;
        chmod(bbs.dir.path.c_str(), 0755);
        ASSERT_EQ(symlink("nothere", bbs.file().c_str()), 0);
        std::vector<std::string> env{"QXPATH=" + bbs.dir.path, "VELKTAG_EXIT_STATUS=1"};
        std::set<std::string> entries{"SCHEDULE.BBS"};
        if (c.master) {
            WriteBytes(bbs.dir.path + "/SCHEDULE.MST", Schedule);
            env.push_back("VELKTAG_MASTER=SCHEDULE.MST");
            entries.insert("SCHEDULE.MST");
        }
        for (int night = 0; night < 2; ++night) {
            RunResult run = RunProgram({VelktagBinary, "/Z1"}, env);
            EXPECT_EQ(run.status, 2);
            EXPECT_TRUE(run.out.ends_with("\r\nAborting with error " + std::string(c.number) + "\r\n")) << run.out;
            EXPECT_NE(run.err.find(bbs.file() + " is a symbolic link to nothing"), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("another program"), std::string::npos) << run.err;
            EXPECT_EQ(Entries(bbs.dir.path), entries);
            char text[16] = {};
            EXPECT_EQ(readlink(bbs.file().c_str(), text, sizeof text), 7);
        }
    }
}

// Root's run that works with the account's rights is told what that run
// can do: no "run velktag as root", no "run as the owner" of root's own
// directory.
TEST_F(RunRefusals, RootsRunWithAnAccountsRightsGetsWordsForItself)
{
    // Root's directory that an ACL lets the account write, a root-only file.
    {
        TempDir top;
        chmod(top.path.c_str(), 0755);
        std::string bbs = top.path + "/bbs", file = bbs + "/SCHEDULE.BBS";
        mkdir(bbs.c_str(), 0755);
        ASSERT_EQ(Command({"/bin/setfacl", "-m", "u:" + std::to_string(Account().uid) + ":rwx", bbs}), 0);
        WriteBytes(file, Schedule);
        chmod(file.c_str(), 0600);
        RunResult run = RunProgram({VelktagBinary, "/Z1"}, {"QXPATH=" + bbs, "VELKTAG_EXIT_STATUS=1"});
        EXPECT_EQ(run.out, Refused);
        EXPECT_EQ(ReadBytes(file), Schedule);
        EXPECT_NE(run.err.find(bbs + " is the run's own user's, but the run has another user's rights there"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("as the owner of"), std::string::npos) << run.err;
    }
    // The account's directory, a master of another user's, no SCHEDULE.BBS.
    {
        TempDir top;
        chmod(top.path.c_str(), 0755);
        std::string bbs = top.path + "/bbs", master = bbs + "/SCHEDULE.MST";
        mkdir(bbs.c_str(), 0755);
        Chown(bbs, Account().uid, Account().gid);
        WriteBytes(master, Schedule);
        chmod(master.c_str(), 0644);
        RunResult run = RunProgram({VelktagBinary, "/Z1"},
                                   {"QXPATH=" + bbs, "VELKTAG_MASTER=SCHEDULE.MST", "VELKTAG_EXIT_STATUS=1"});
        EXPECT_TRUE(run.out.ends_with(Refused)) << run.out;
        EXPECT_NE(run.err.find("which the user whose rights the run has in " + bbs), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("as root"), std::string::npos) << run.err;
        EXPECT_EQ(Entries(bbs), std::set<std::string>{"SCHEDULE.MST"});
    }
}

}  // namespace
