// The master copy of VELKTAG_MASTER through the binary, on Linux: the file
// made from it has its owner, group, bits and attributes; the master is
// never written, its access time kept; another program's change to the
// schedule file during the run stays; a cut making leaves what the next
// run makes whole.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "paused_run.h"
#include "test_account.h"
#include "test_support.h"

namespace {

const std::string Yesterday =
    "NAME=My BBS" + std::string(55, ' ') + "~VELK Zone 1/919 - .J91073 .E1533 .B \xAERaleigh\xAF\r\n" + Settings;

// A BBS directory with its master; SCHEDULE.BBS as given, or none.
struct MasterBbs {
    explicit MasterBbs(const std::string& schedule)
    {
        chmod(bbs.dir.path.c_str(), 0755);
        WriteBytes(master, Schedule);
        if (!schedule.empty())
            WriteBytes(bbs.file(), schedule);
    }
    std::vector<std::string> env() const
    {
        return {"QXPATH=" + bbs.dir.path, "VELKTAG_MASTER=SCHEDULE.MST", "VELKTAG_EXIT_STATUS=1", "TZ=UTC"};
    }
    BbsDirectory bbs;
    std::string master = bbs.dir.path + "/SCHEDULE.MST";
};

// The file a run without a master leaves from the master's lines.
std::string TaggedMaster()
{
    BbsDirectory copy(Schedule);
    RunVelktagOn(Day, {"/Z1"}, copy.env());
    return ReadBytes(copy.file());
}

struct stat StatOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info;
}

// The program on the day as the user (uid = gid), or as root for 0.
RunResult RunAs(uid_t user, const std::vector<std::string>& env)
{
    std::vector<std::string> argv;
    if (user != 0)
        argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(user), "--regid=" + std::to_string(user),
                "--clear-groups"};
    std::vector<std::string> faked = AtNoonOf(Day);
    argv.insert(argv.end(), faked.begin(), faked.end());
    argv.insert(argv.end(), {VelktagBinary, "/Z1"});
    return RunProgram(argv, env);
}

// A missing SCHEDULE.BBS is made with the master's owner, group, bits and
// extended attributes, as root makes it and as the master's owner does; a
// master without a write bit gives the file its owner's. Nothing else is
// left in the directory.
TEST(RunMaster, TheFileMadeFromTheMasterHasItsOwnerGroupModeAndAttributes)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "other owners are given as root";
    struct Case {
        const char* what;
        uid_t runner;
        uid_t directoryOwner;
        mode_t masterMode;
        mode_t madeMode;
    };
    const Case cases[] = {
        {"root, the master another user's", 0, 0, 0640, 0640},
        {"the master's owner in its own directory", 1500, 1500, 0604, 0604},
        {"root, a read-only master", 0, 0, 0440, 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MasterBbs bbs("");
        ASSERT_EQ(chown(bbs.bbs.dir.path.c_str(), c.directoryOwner, c.directoryOwner), 0);
        ASSERT_EQ(setxattr(bbs.master.c_str(), "user.bbs", "node", 4, 0), 0);
        ASSERT_EQ(chown(bbs.master.c_str(), 1500, 1500), 0);
        ASSERT_EQ(chmod(bbs.master.c_str(), c.masterMode), 0);
        struct stat master = StatOf(bbs.master);

        RunResult run = RunAs(c.runner, bbs.env());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadBytes(bbs.bbs.file()), TaggedMaster());
        struct stat made = StatOf(bbs.bbs.file());
        EXPECT_EQ(made.st_uid, 1500u);
        EXPECT_EQ(made.st_gid, 1500u);
        EXPECT_EQ(made.st_mode & 07777, c.madeMode);
        char value[8] = {};
        EXPECT_EQ(getxattr(bbs.bbs.file().c_str(), "user.bbs", value, sizeof value), 4) << "the master's attribute";
        EXPECT_EQ(std::string(value), "node");
        EXPECT_EQ(StatOf(bbs.master).st_ino, master.st_ino);
        EXPECT_EQ(Entries(bbs.bbs.dir.path), (std::set<std::string>{"SCHEDULE.BBS", "SCHEDULE.MST"}));
    }
}

// The master is only read: its bytes, its changes and, for a run that owns
// it (root, its owner), its access time stay as they were.
TEST(RunMaster, TheMasterIsNeverWrittenNorItsAccessTimeMoved)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the master's owner is another user";
    static TestAccount account("velkrm");
    ASSERT_TRUE(account.made);
    uid_t owner = account.uid;
    for (uid_t runner : {0u, owner}) {
        SCOPED_TRACE(runner == 0 ? "root" : "the master's owner");
        MasterBbs bbs(Yesterday);
        ASSERT_EQ(chown(bbs.bbs.dir.path.c_str(), owner, owner), 0);
        ASSERT_EQ(chown(bbs.bbs.file().c_str(), owner, owner), 0);
        ASSERT_EQ(chown(bbs.master.c_str(), owner, owner), 0);
        // Accessed before it was changed: a read would move the time on
        // any mount, relatime's too.
        SetWriteTime(bbs.master, LocalTime(2020, 1, 1, 0, 0, 0));
        timespec times[2] = {{LocalTime(2019, 1, 1, 0, 0, 0), 0}, {0, UTIME_OMIT}};
        ASSERT_EQ(utimensat(AT_FDCWD, bbs.master.c_str(), times, 0), 0);
        struct stat before = StatOf(bbs.master);

        RunResult run = RunAs(runner, bbs.env());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadBytes(bbs.bbs.file()), TaggedMaster());
        struct stat after = StatOf(bbs.master);
        EXPECT_EQ(ReadBytes(bbs.master), Schedule);
        EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec) << "the access time";
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
        EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    }
}

// Root's master, spelt in lower case, and no SCHEDULE.BBS: the account's
// run cannot give a new file root's owner, and its line names the master as
// the host spells it, with the chown that, run as written, lets the next
// run make the file.
TEST(RunMaster, TheLineForRootsMasterNamesItAndItsFixRuns)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the master's owner is another user";
    static TestAccount account("velkrn");
    ASSERT_TRUE(account.made);
    MasterBbs bbs("");
    std::string master = bbs.bbs.dir.path + "/schedule.mst";
    ASSERT_EQ(rename(bbs.master.c_str(), master.c_str()), 0);
    // RunAs gives the run the group of the account's uid.
    ASSERT_EQ(chown(bbs.bbs.dir.path.c_str(), account.uid, account.uid), 0);

    RunResult refused = RunAs(account.uid, bbs.env());
    EXPECT_EQ(refused.status, 2) << refused.err;
    std::string fix = "chown --reference=" + bbs.bbs.dir.path + " " + master;
    ASSERT_NE(refused.err.find(", " + fix + ", or run velktag as root"), std::string::npos) << refused.err;
    EXPECT_EQ(Entries(bbs.bbs.dir.path), std::set<std::string>{"schedule.mst"});

    EXPECT_EQ(RunProgram({"/bin/sh", "-c", fix}, {"PATH=/usr/bin:/bin"}).status, 0);
    RunResult made = RunAs(account.uid, bbs.env());
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(ReadBytes(bbs.bbs.file()), TaggedMaster());
}

// Another program's change to SCHEDULE.BBS while the run composes the tag
// (it is stopped at its report's first line) is never overwritten: the run
// fails with 70, and the change stays; so does a SCHEDULE.BBS that another
// program makes where the run found none.
TEST(RunMaster, AChangeToTheScheduleFileDuringTheRunStays)
{
    struct Case {
        const char* what;
        std::string schedule;  // when the run starts; "" for none
        std::string meanwhile;
    };
    const Case cases[] = {
        {"a line appended", Yesterday, Yesterday + "EVENT=MAIL\r\n"},
        {"made where there was none", "", "NAME=Theirs\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MasterBbs bbs(c.schedule);
        // The second write on standard output is the report's banner.
        PausedRun run(bbs.env(), "write", 2);
        ASSERT_TRUE(run.Stopped());
        WriteBytes(bbs.bbs.file(), c.meanwhile);
        std::string out = run.Continue();
        EXPECT_TRUE(out.ends_with("Aborting with error 70\r\n")) << out;
        EXPECT_EQ(ReadBytes(bbs.bbs.file()), c.meanwhile);
        EXPECT_EQ(ReadBytes(bbs.master), Schedule);
        EXPECT_EQ(Entries(bbs.bbs.dir.path), (std::set<std::string>{"SCHEDULE.BBS", "SCHEDULE.MST"}));
    }
}

// A making killed before its rename leaves the name holding nothing and
// its hidden new file; the next run removes that, says so, and makes the
// file whole.
TEST(RunMaster, AMakingKilledBeforeItsRenameIsMadeWholeByTheNextRun)
{
    MasterBbs bbs("");
    std::vector<std::string> env = bbs.env();
    RunResult killed = RunProgram({"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat2", "-e",
                                   "inject=renameat2:signal=SIGKILL", VelktagBinary, "/Z1"},
                                  env);
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    EXPECT_EQ(Entries(bbs.bbs.dir.path), (std::set<std::string>{".SCHEDULE.BBS.velktag-new", "SCHEDULE.MST"}));

    RunResult next = RunVelktagOn(Day, {"/Z1"}, env);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(ReadBytes(bbs.bbs.file()), TaggedMaster());
    EXPECT_NE(next.err.find("velktag: removed " + bbs.bbs.dir.path + "/.SCHEDULE.BBS.velktag-new, which a run cut in "
                            "the middle of writing " + bbs.bbs.dir.path + "/SCHEDULE.BBS left beside it\n"),
              std::string::npos)
        << next.err;
    EXPECT_EQ(Entries(bbs.bbs.dir.path), (std::set<std::string>{"SCHEDULE.BBS", "SCHEDULE.MST"}));
}

}  // namespace
