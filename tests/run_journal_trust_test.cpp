// What a run does with a journal that its own cut write did not leave:
// one another user planted, one larger than any run writes, one left by a
// killed run over which the operator has copied the master, one whose
// removal failed. None may ever be put back; each is said, with what to do.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/portable/journal.h"
#include "test_account.h"
#include "test_support.h"

namespace {

const std::string JournalName = ".SCHEDULE.BBS.velktag-journal";
const std::string Payload = "NET=111\r\nNODE=222\r\nNAME=PWNED\r\nCITY=Evil\r\nAREA=333\r\n";

const TestGroup& SharedGroup()
{
    static TestGroup group("velkjg");
    return group;
}

// The file's account and another member of the group that shares the
// directory: the one who plants the journals.
const TestAccount& Owner()
{
    static TestAccount account("velkjo", {SharedGroup().name});
    return account;
}

const TestAccount& Planter()
{
    static TestAccount account("velkjp", {SharedGroup().name});
    return account;
}

std::vector<std::string> AsUser(const TestAccount& user)
{
    return {"/usr/bin/setpriv", "--reuid=" + std::to_string(user.uid), "--regid=" + std::to_string(user.gid),
            "--init-groups"};
}

RunResult RunAs(const std::vector<std::string>& user, const std::string& bbs, std::vector<std::string> env = {})
{
    std::vector<std::string> argv(user);
    std::vector<std::string> faked = AtNoonOf(Day);
    argv.insert(argv.end(), faked.begin(), faked.end());
    argv.insert(argv.end(), {VelktagBinary, "/Z1"});
    // LeakSanitizer cannot work under strace's ptrace.
    env.insert(env.end(), {"QXPATH=" + bbs, "TZ=UTC", "VELKTAG_EXIT_STATUS=1", "ASAN_OPTIONS=detect_leaks=0"});
    return RunProgram(argv, env);
}

// The planted journal makes the file as it is look torn between the
// payload and a new content of one byte more: under a rule that trusted
// it, the payload would be put back.
std::string ForgedJournal(const std::string& current)
{
    return EncodeJournal(JournalRecord{"", Payload, current + "X"});
}

class RunJournalTrust : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root, to make the accounts";
        ASSERT_TRUE(SharedGroup().made && Owner().made && Planter().made) << "the test accounts could not be made";
        ASSERT_EQ(chmod(top.path.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(bbs.c_str(), 0755), 0);
    }
    std::string file() const { return bbs + "/SCHEDULE.BBS"; }
    std::string journal() const { return bbs + "/" + JournalName; }

    TempDir top;
    std::string bbs = top.path + "/BBS";
};

// Whoever may add a name to a sticky or group-shared BBS directory but
// cannot write the file plants a journal: it is never used, the file is
// tagged as it was, and the words say whose it is.
TEST_F(RunJournalTrust, AJournalOfAnotherUserIsNeverUsed)
{
    struct Case {
        const char* what;
        uid_t directoryOwner;
        gid_t directoryGroup;
        mode_t mode;
        uid_t fileOwner;
        bool runByOwner;
    } cases[] = {
        {"root's sticky directory, root's file", 0, 0, 01777, 0, false},
        {"root's shared sticky directory, the account's file", 0, SharedGroup().gid, 01775, Owner().uid, false},
        {"the account's own sticky directory, run by the account", Owner().uid, Owner().gid, 01777, Owner().uid, true},
        {"the account's setgid directory shared with a member", Owner().uid, SharedGroup().gid, 02775, Owner().uid,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(file(), Schedule);
        Chown(file(), c.fileOwner, c.fileOwner == 0 ? 0 : Owner().gid);
        ASSERT_EQ(chmod(file().c_str(), 0644), 0);
        Chown(bbs, c.directoryOwner, c.directoryGroup);
        ASSERT_EQ(chmod(bbs.c_str(), c.mode), 0);
        WriteBytes(journal(), ForgedJournal(Schedule));
        Chown(journal(), Planter().uid, Planter().gid);
        std::string planted = ReadBytes(journal());

        RunResult run = RunAs(c.runByOwner ? AsUser(Owner()) : std::vector<std::string>{}, bbs);
        std::string now = ReadBytes(file());
        EXPECT_EQ(now.find("PWNED"), std::string::npos) << now;
        EXPECT_TRUE(now.starts_with("NAME=My BBS ")) << now;
        EXPECT_EQ(run.err.find("cut in the middle"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("belongs neither to root nor to the user whose rights write"), std::string::npos)
            << run.err;
        EXPECT_EQ(ReadBytes(journal()), planted) << "left for the operator";
        std::filesystem::remove(journal());
    }
}

// A sparse journal of 2 GiB beside the file: never read, so the run takes
// no more memory than any other (its largest resident set, as the
// children's of this process, under 256 MiB) and no time; it is said and
// left, and the file is tagged by replacing it.
TEST_F(RunJournalTrust, AJournalLargerThanAnyRunWritesIsNeverRead)
{
    WriteBytes(file(), Schedule);
    int fd = open(journal().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{2} << 30), 0);
    close(fd);
    auto started = std::chrono::steady_clock::now();
    RunResult run = RunAs({}, bbs);
    auto took = std::chrono::steady_clock::now() - started;
    struct rusage children {};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_LT(children.ru_maxrss, 256 * 1024) << "KiB";
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(run.out.ends_with(Completed)) << run.out;
    EXPECT_NE(run.err.find("(2147483648 bytes) is larger than any journal of"), std::string::npos) << run.err;
    EXPECT_TRUE(ReadBytes(file()).find("~VELK Zone") != std::string::npos);
    EXPECT_LT(took, std::chrono::seconds(3));
    struct stat info {};
    ASSERT_EQ(stat(journal().c_str(), &info), 0);
    EXPECT_EQ(info.st_size, off_t{2} << 30) << "left as it was";
}

// A hard link sends the write in place, with its journal.
struct InPlace : RunJournalTrust {
    void SetUp() override
    {
        RunJournalTrust::SetUp();
        WriteBytes(file(), Schedule);
        ASSERT_EQ(link(file().c_str(), (other.path + "/LINKED").c_str()), 0);
    }
    // The run under strace, one injection at the journal's removal.
    RunResult RunWithRemovalThat(const std::string& injection)
    {
        return RunAs({"/usr/bin/strace", "-qq", "-o", "/dev/null", "-e", "trace=unlinkat", "-e",
                      "inject=unlinkat:" + injection + ":when=1"},
                     bbs);
    }
    TempDir other;
};

// A run killed after its write, before the journal's removal; then the
// operator's copy of the master over the file. Only a copy equal to the old
// content lets the journal go (the file is whole); any other is left as
// copied, never rolled back, and the journal is said to be in its way.
TEST_F(InPlace, TheOperatorsCopyOverAKilledRunsFileIsNeverRolledBack)
{
    RunResult killed = RunWithRemovalThat("signal=SIGKILL");
    ASSERT_TRUE(Entries(bbs).count(JournalName)) << killed.err;
    std::string tagged = ReadBytes(file());
    ASSERT_TRUE(tagged.find("~VELK Zone") != std::string::npos) << tagged;
    std::string journal = ReadBytes(this->journal());
    struct Copy {
        const char* what;
        std::string content;
    } copies[] = {
        {"shorter", Schedule.substr(0, Schedule.find("AREA="))},
        {"empty", ""},
        {"one line edited", "NAME=My BBS\r\nNET=123\r\nNODE=45\r\nCITY=Durham\r\nAREA=919\r\n"},
    };
    for (const Copy& copy : copies) {
        SCOPED_TRACE(copy.what);
        WriteBytes(this->journal(), journal);
        WriteBytes(file(), copy.content);
        RunResult run = RunAs({}, bbs);
        EXPECT_EQ(ReadBytes(file()), copy.content);
        EXPECT_EQ(run.err.find("cut in the middle"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("does not fit"), std::string::npos) << run.err;
        EXPECT_EQ(ReadBytes(this->journal()), journal);
    }
    WriteBytes(file(), Schedule);
    RunResult equal = RunAs({}, bbs);
    EXPECT_EQ(equal.status, 0) << equal.err;
    EXPECT_EQ(equal.err.find("journal"), std::string::npos) << equal.err;
    EXPECT_EQ(ReadBytes(file()), tagged);
    EXPECT_FALSE(Entries(bbs).count(JournalName));
}

// The journal's removal fails: the run says so, with the file tagged. The
// next run finds the file whole and removes the journal; after a copy of
// an edited master it leaves both and says why it stops.
TEST_F(InPlace, AJournalThatCouldNotBeRemovedIsSaid)
{
    RunResult failed = RunWithRemovalThat("error=EIO");
    EXPECT_EQ(failed.status, 0) << failed.err;
    EXPECT_TRUE(failed.out.ends_with(Completed)) << failed.out;
    EXPECT_NE(failed.err.find("could not be removed (Input/output error)"), std::string::npos) << failed.err;
    ASSERT_TRUE(Entries(bbs).count(JournalName));
    std::string journal = ReadBytes(this->journal());

    RunResult whole = RunAs({}, bbs);
    EXPECT_EQ(whole.err.find("journal"), std::string::npos) << whole.err;
    EXPECT_FALSE(Entries(bbs).count(JournalName));

    WriteBytes(this->journal(), journal);
    std::string edited = "NAME=My BBS\r\nNET=123\r\nNODE=45\r\nCITY=Durham\r\nAREA=919\r\n";
    WriteBytes(file(), edited);
    RunResult copied = RunAs({}, bbs);
    EXPECT_EQ(copied.status, 2) << copied.err;
    EXPECT_NE(copied.err.find("does not fit"), std::string::npos) << copied.err;
    EXPECT_EQ(ReadBytes(file()), edited);
    EXPECT_EQ(ReadBytes(this->journal()), journal);
}

}  // namespace

namespace {

// A writable file of a user in root's directory, which that user may not
// write: the journal goes to the user's state directory.
struct NoHome : RunJournalTrust {
    void SetUp() override
    {
        RunJournalTrust::SetUp();
        if (IsSkipped())
            return;
        WriteBytes(file(), Schedule);
        Chown(file(), Owner().uid, Owner().gid);
    }
};

// Without HOME (env -i, a service manager), the user database's home
// keeps the journal: a run killed before its removal leaves it there.
TEST_F(NoHome, TheUserDatabasesHomeKeepsTheJournal)
{
    const passwd* entry = getpwnam(Owner().name.c_str());
    ASSERT_NE(entry, nullptr);
    std::string home = entry->pw_dir;
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0) << home;
    Chown(home, Owner().uid, Owner().gid);
    std::vector<std::string> killed = AsUser(Owner());
    killed.insert(killed.end(), {"/usr/bin/strace", "-qq", "-o", "/dev/null", "-e", "trace=unlinkat", "-e",
                                 "inject=unlinkat:signal=SIGKILL:when=1"});
    RunAs(killed, bbs);
    std::string state = home + "/.local/state/velktag";
    std::set<std::string> kept = Entries(state);
    EXPECT_EQ(kept.size(), 1u) << "the journal of the killed run";
    RunResult next = RunAs(AsUser(Owner()), bbs);
    EXPECT_EQ(next.err.find("journal"), std::string::npos) << next.err;
    EXPECT_EQ(Entries(state), std::set<std::string>{}) << "the file whole: the journal went";
    std::filesystem::remove_all(home);
}

// No HOME, no XDG_STATE_HOME and no home in the user database: nothing is
// written in place, since a cut could tear the file for good.
TEST_F(NoHome, WithoutAnyStateDirectoryNothingIsWrittenInPlace)
{
    const uid_t unknown = 1601;
    Chown(file(), unknown, unknown);
    std::vector<std::string> user{"/usr/bin/setpriv", "--reuid=1601", "--regid=1601", "--clear-groups"};
    RunResult run = RunAs(user, bbs);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("no journal can be kept for"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("so it was not written in place"), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(file()), Schedule);

    TempDir state;
    Chown(state.path, unknown, unknown);
    RunResult allowed = RunAs(user, bbs, {"XDG_STATE_HOME=" + state.path});
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_NE(ReadBytes(file()).find("~VELK Zone"), std::string::npos);
}

}  // namespace
