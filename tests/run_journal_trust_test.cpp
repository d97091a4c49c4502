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
#include "host_fixture.h"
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

// A member of the group that shares the BBS directory puts a file of the
// owner's that the group may write (a forged journal in it) at the
// journal's name, by a hard link or a rename: the owner rule holds, but a
// run's journal is always new, one link and only its owner's to read or
// write. Neither root's run nor the owner's puts it back; it is said for
// what it is and left.
TEST_F(RunJournalTrust, AFileOfTheOwnersPutAtTheJournalsNameIsNeverUsed)
{
    struct Case {
        const char* what;
        const char* how;
        mode_t directoryMode;
        bool runByOwner;
        const char* words;
    } cases[] = {
        {"a hard link, setgid directory, root's run", "ln", 02775, false, "is a file of 2 links, which no run"},
        {"a hard link, sticky setgid directory, the owner's run", "ln", 03775, true,
         "is a file of 2 links, which no run"},
        {"a rename, setgid directory, root's run", "mv", 02775, false, "is a file of mode 0664, which no run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chown(bbs, Owner().uid, SharedGroup().gid);
        ASSERT_EQ(chmod(bbs.c_str(), c.directoryMode), 0);
        WriteBytes(file(), Schedule);
        Chown(file(), Owner().uid, Owner().gid);
        ASSERT_EQ(chmod(file().c_str(), 0644), 0);
        std::string notes = bbs + "/NOTES.TXT";
        WriteBytes(notes, ForgedJournal(Schedule));
        Chown(notes, Owner().uid, SharedGroup().gid);
        ASSERT_EQ(chmod(notes.c_str(), 0664), 0);
        std::vector<std::string> plant = AsUser(Planter());
        plant.insert(plant.end(), {std::string("/bin/") + c.how, notes, journal()});
        ASSERT_EQ(RunProgram(plant, {}).status, 0) << "the planter's " << c.how;

        RunResult run = RunAs(c.runByOwner ? AsUser(Owner()) : std::vector<std::string>{}, bbs);
        std::string now = ReadBytes(file());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(now.find("PWNED"), std::string::npos) << now;
        EXPECT_TRUE(now.starts_with("NAME=My BBS ")) << now;
        EXPECT_EQ(run.err.find("cut in the middle"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("velktag: the journal " + journal() + " " + c.words), std::string::npos) << run.err;
        EXPECT_EQ(ReadBytes(journal()), ForgedJournal(Schedule)) << "left for the operator";
        std::filesystem::remove(journal());
        std::filesystem::remove(notes);
    }
}

// What no run makes at the journal's name (a link to a forged journal, a
// FIFO, a directory) is never followed or opened, and is said for what it
// is; the run goes on, with the file replaced.
TEST_F(RunJournalTrust, WhatIsNoPlainFileAtTheJournalsNameIsSaidForWhatItIs)
{
    struct Case {
        const char* what;
        void (*plant)(const std::string& journal, const std::string& forged);
    } cases[] = {
        {"a symbolic link", [](const std::string& j, const std::string& f) { ASSERT_EQ(symlink(f.c_str(), j.c_str()), 0); }},
        {"a FIFO", [](const std::string& j, const std::string&) { ASSERT_EQ(mkfifo(j.c_str(), 0600), 0); }},
        {"a directory", [](const std::string& j, const std::string&) { ASSERT_EQ(mkdir(j.c_str(), 0700), 0); }},
    };
    TempDir elsewhere;
    std::string forged = elsewhere.path + "/FORGED";
    WriteJournal(forged, ForgedJournal(Schedule));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(file(), Schedule);
        c.plant(journal(), forged);
        RunResult run = RunAs({"/usr/bin/timeout", "20"}, bbs);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadBytes(file()).find("PWNED"), std::string::npos);
        EXPECT_NE(run.err.find("velktag: the journal " + journal() + " is " + c.what + ", which no run of velktag "
                               "makes"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("Invalid argument"), std::string::npos) << run.err;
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
        WriteJournal(this->journal(), journal);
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

    WriteJournal(this->journal(), journal);
    std::string edited = "NAME=My BBS\r\nNET=123\r\nNODE=45\r\nCITY=Durham\r\nAREA=919\r\n";
    WriteBytes(file(), edited);
    RunResult copied = RunAs({}, bbs);
    EXPECT_EQ(copied.status, 2) << copied.err;
    EXPECT_NE(copied.err.find("does not fit"), std::string::npos) << copied.err;
    EXPECT_EQ(ReadBytes(file()), edited);
    EXPECT_EQ(ReadBytes(this->journal()), journal);
}

// A torn file put back, its journal's removal failing: the run says both,
// and then that the journal (put back, not removed) stands in the way of
// its own write, which stops; the next run finds the file old and whole,
// removes the journal and tags it.
TEST_F(InPlace, AJournalPutBackButNotRemovedIsSaidAsItIs)
{
    std::string tagged = ReadBytes(file());
    RunWithRemovalThat("signal=SIGKILL");
    tagged = ReadBytes(file());
    std::string journal = ReadBytes(this->journal());
    WriteBytes(file(), tagged.substr(0, Schedule.size()));
    RunResult failed = RunWithRemovalThat("error=EIO");
    EXPECT_EQ(failed.status, 2) << failed.err;
    EXPECT_NE(failed.err.find("was cut in the middle of a write; its old content was put back"), std::string::npos)
        << failed.err;
    EXPECT_NE(failed.err.find("could not be removed (Input/output error)"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("the journal " + this->journal() + " is still in the way"), std::string::npos)
        << failed.err;
    EXPECT_EQ(failed.err.find("not put back"), std::string::npos) << failed.err;
    EXPECT_EQ(ReadBytes(file()), Schedule);

    RunResult next = RunAs({}, bbs);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(ReadBytes(file()), tagged);
    EXPECT_FALSE(Entries(bbs).count(JournalName));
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

namespace {

// The state directory that XDG_STATE_HOME names: another user's is never
// used, even where anyone may write it; the user's own that others may
// write (its mode, the sticky bit, an ACL) is made 0700 and used.
TEST_F(NoHome, TheStateDirectoryIsItsUsersAlone)
{
    struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
        bool planterMayWrite;  // by a named user entry of its ACL
        bool used;
    } cases[] = {
        {"another user's, 0777", Planter().uid, 0777, false, false},
        {"another user's, 0700", Planter().uid, 0700, false, false},
        {"the user's own, 0777", Owner().uid, 0777, false, true},
        {"the user's own, sticky 1777", Owner().uid, 01777, false, true},
        {"the user's own, 0770 with the group's write", Owner().uid, 0770, false, true},
        {"the user's own, 0700 with another user's write by its ACL", Owner().uid, 0700, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(file(), Schedule);
        Chown(file(), Owner().uid, Owner().gid);
        TempDir state;
        ASSERT_EQ(chmod(state.path.c_str(), 0755), 0);
        std::string velktag = state.path + "/velktag";
        ASSERT_EQ(mkdir(velktag.c_str(), 0700), 0);
        Chown(velktag, c.owner, SharedGroup().gid);
        ASSERT_EQ(chmod(velktag.c_str(), c.mode), 0);
        if (c.planterMayWrite) {
            std::string entry = "u:" + std::to_string(Planter().uid) + ":rwx";
            RunResult set = RunProgram({"/usr/bin/setfacl", "-m", entry, velktag}, {});
            ASSERT_EQ(set.status, 0) << set.err;
        }
        RunResult run = RunAs(AsUser(Owner()), bbs, {"XDG_STATE_HOME=" + state.path});
        struct stat info {};
        ASSERT_EQ(stat(velktag.c_str(), &info), 0);
        if (c.used) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_NE(ReadBytes(file()).find("~VELK Zone"), std::string::npos);
            EXPECT_EQ(info.st_mode & 07777, 0700u);
        } else {
            EXPECT_EQ(run.status, 2) << run.err;
            EXPECT_NE(run.err.find("no journal can be kept for " + file() + " (" + velktag + " belongs to user " +
                                   std::to_string(Planter().uid) + ")"),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(ReadBytes(file()), Schedule);
            EXPECT_EQ(info.st_mode & 07777, c.mode) << "another's, left as it is";
        }
        EXPECT_EQ(Entries(velktag), std::set<std::string>{});
    }
}

// The state directory's disk full (no space, or no inode left): 61 with
// words that name the state directory, not the schedule file's disk,
// which has room; the file is kept as it was.
TEST_F(NoHome, AFullDiskUnderTheStateDirectoryIsSaidAsSuch)
{
    for (const char* options : {"size=64k", "size=1m,nr_inodes=3"}) {
        SCOPED_TRACE(options);
        WriteBytes(file(), Schedule);
        Chown(file(), Owner().uid, Owner().gid);
        ScopedTmpfs tmpfs(options);
        std::string velktag = tmpfs.directory.path + "/velktag";
        ASSERT_EQ(mkdir(velktag.c_str(), 0700), 0);
        Chown(velktag, Owner().uid, Owner().gid);
        // The space all taken, or the last inode.
        if (std::string(options).find("nr_inodes") == std::string::npos)
            FillDisk(tmpfs.directory.path, 0);
        else
            WriteBytes(tmpfs.directory.path + "/LAST", "");
        RunResult run = RunAs(AsUser(Owner()), bbs, {"XDG_STATE_HOME=" + tmpfs.directory.path});
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("error 61"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("the disk of velktag's state directory, which keeps the journal of " + file()),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(ReadBytes(file()), Schedule);
        EXPECT_EQ(Entries(velktag), std::set<std::string>{});
    }
}

}  // namespace
