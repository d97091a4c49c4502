// The real program where it trusts nothing but its handles: a BBS
// directory of an unprivileged account (a real one, made for these tests)
// that root runs on, as from cron, and other programs changing the file
// mid-run. The races are made deterministic: the run is stopped by strace
// at one call, the other side acts, the run goes on. Every case asserts
// that nothing the account could not change has changed, that no other
// program's change is lost, and that a run saying success tagged the file
// it read.
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_wait.h"
#include "paused_run.h"
#include "test_account.h"
#include "test_support.h"

namespace {

const std::string Schedule = "NAME=My BBS\r\nNET=123\r\nNODE=45\r\nCITY=Raleigh\r\nAREA=919\r\n";
const std::string Secret = "NAME=Root Only\r\nNET=999\r\nNODE=99\r\nCITY=Secretville\r\nAREA=777\r\n";
const std::string Added = "EVENT=0300 MAIL ; added by the BBS\r\n";
const std::string Completed = "Exiting successfully.\r\n";
const std::string TagHead = "~VELK Zone 1/919 - ";

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Failure(int number)
{
    return "Aborting with error " + std::to_string(number) + "\r\n";
}

const TestAccount& Account()
{
    static TestAccount account("velkid");
    return account;
}

// A symbolic link that the account made.
void AccountLink(const std::string& target, const std::string& path)
{
    LinkOf(Account().uid, Account().gid, target, path);
}

// The world of one case: a root directory open to all, the BBS directory
// the account owns (0755) with its schedule file, and a directory only
// root may enter with a root-only file that holds the five settings and a
// file that root may write.
struct World {
    World()
    {
        chmod(top.path.c_str(), 0755);
        bbs = top.path + "/bbs";
        mkdir(bbs.c_str(), 0755);
        WriteBytes(file(), Schedule);
        Chown(bbs, Account().uid, Account().gid);
        Chown(file(), Account().uid, Account().gid);
        vault = top.path + "/vault";
        mkdir(vault.c_str(), 0700);
        WriteBytes(secret(), Secret);
        chmod(secret().c_str(), 0600);
        WriteBytes(victim(), Schedule);
        chmod(victim().c_str(), 0644);
    }
    std::string file() const { return bbs + "/SCHEDULE.BBS"; }
    std::string secret() const { return vault + "/SECRET.BBS"; }
    std::string victim() const { return vault + "/VICTIM.BBS"; }
    std::vector<std::string> env() const { return {"QXPATH=" + bbs, "ASAN_OPTIONS=detect_leaks=0"}; }
    // Nothing the account could not change has changed.
    void ExpectVaultUntouched() const
    {
        EXPECT_EQ(ReadBytes(secret()), Secret);
        EXPECT_EQ(ReadBytes(victim()), Schedule);
        EXPECT_EQ(Entries(vault), (std::set<std::string>{"SECRET.BBS", "VICTIM.BBS"}));
    }
    TempDir top;
    std::string bbs;
    std::string vault;
};

void Append(const std::string& path, const std::string& line)
{
    std::ofstream(path, std::ios::binary | std::ios::app) << line;
}

// Another program's sed -i: a new file renamed over the name.
void ReplaceByRename(const std::string& path, const std::string& content)
{
    std::string fresh = path + ".sedtmp";
    WriteBytes(fresh, content);
    Chown(fresh, Account().uid, Account().gid);
    if (rename(fresh.c_str(), path.c_str()) != 0)
        throw std::runtime_error("rename");
}

bool Tagged(const std::string& content)
{
    return content.find("NAME=My BBS ") == 0 && content.find(TagHead) != std::string::npos;
}

class RunTrust : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root, as from cron";
        ASSERT_TRUE(Account().made) << "the test account could not be made";
    }
};

// A link planted by the directory's owner where the journal of an in-place
// write goes (a hard link sends the write in place), to a file only root
// may write: the journal is never followed there, neither by the recovery
// nor by the write, which stops as with a journal in the way.
TEST_F(RunTrust, APlantedJournalLinkMakesRootWriteNothingElsewhere)
{
    World world;
    ASSERT_EQ(link(world.file().c_str(), (world.bbs + "/SECOND.BBS").c_str()), 0);
    std::string journal = world.bbs + "/.SCHEDULE.BBS.velktag-journal";
    AccountLink(world.victim(), journal);

    RunResult run = RunVelktag({"/Z1"}, world.env());
    EXPECT_TRUE(EndsWith(run.out, Failure(75))) << run.out << run.err;
    EXPECT_NE(run.err.find("in the way"), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(world.file()), Schedule);
    world.ExpectVaultUntouched();
    struct stat info {};
    ASSERT_EQ(lstat(journal.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// A link planted by the directory's owner at SCHEDULE.BBS, or at the name
// spelt otherwise, to a root-only file with the settings: the run works
// with the owner's rights, so it can neither show nor change that file.
TEST_F(RunTrust, APlantedLinkReachesNoFurtherThanTheOwner)
{
    for (const char* name : {"SCHEDULE.BBS", "schedule.bbs"}) {
        SCOPED_TRACE(name);
        World world;
        unlink(world.file().c_str());
        AccountLink(world.secret(), world.bbs + "/" + name);
        RunResult run = RunProgram({VelktagBinary, "/Z1"}, world.env());
        EXPECT_EQ(run.out, "\r\n" + Failure(75));
        EXPECT_EQ(run.out.find("Secretville"), std::string::npos);
        world.ExpectVaultUntouched();
        EXPECT_EQ(Entries(world.bbs), std::set<std::string>{name});
    }
}

// The owner puts schedule.bbs, a link, in place of SCHEDULE.BBS between
// the read and the write-back; or takes the file away. A link to a file
// root may write is followed with the owner's rights only, which cannot
// open it (75); one to a file of the owner's is not the file read (70);
// a file gone is not made anew (70). Nothing is written.
TEST_F(RunTrust, ASpellingSwappedInOrTheFileTakenAwayIsNeverWritten)
{
    struct Case {
        const char* what;
        bool toVictim;
        bool swapIn;
        int number;
    } cases[] = {
        {"swapped to root's file", true, true, 75},
        {"swapped to the owner's file", false, true, 70},
        {"taken away", false, false, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        std::string moved = world.bbs + "/OLD.BBS";
        std::string owners = world.bbs + "/OWNERS.TXT";
        WriteBytes(owners, Schedule);
        Chown(owners, Account().uid, Account().gid);
        std::string out;
        {
            PausedRun run(world.env(), "getdents64", 1);
            ASSERT_TRUE(run.Stopped());
            ASSERT_EQ(rename(world.file().c_str(), moved.c_str()), 0);
            if (c.swapIn)
                AccountLink(c.toVictim ? world.victim() : owners, world.bbs + "/schedule.bbs");
            out = run.Continue();
        }
        EXPECT_TRUE(EndsWith(out, Failure(c.number))) << out;
        world.ExpectVaultUntouched();
        EXPECT_EQ(ReadBytes(moved), Schedule);
        EXPECT_EQ(ReadBytes(owners), Schedule);
        std::set<std::string> left{"OLD.BBS", "OWNERS.TXT"};
        if (c.swapIn)
            left.insert("schedule.bbs");
        EXPECT_EQ(Entries(world.bbs), left);
    }
}

// The same swap made blind, the moment an inotify watch sees the file
// read closed: no run writes the root-owned file or says success.
TEST_F(RunTrust, ABlindSwapOnAnInotifyWatchNeverWritesElsewhere)
{
    for (int round = 0; round < 20; ++round) {
        World world;
        int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, world.bbs.c_str(), IN_CLOSE_NOWRITE), 0);
        std::thread attacker([&] {
            pollfd ready{watch, POLLIN, 0};
            char events[4096];
            if (poll(&ready, 1, 5000) != 1 || read(watch, events, sizeof events) <= 0)
                return;
            rename(world.file().c_str(), (world.bbs + "/OLD.BBS").c_str());
            AccountLink(world.victim(), world.bbs + "/schedule.bbs");
        });
        RunResult run = RunProgram({VelktagBinary, "/Z1"}, world.env());
        attacker.join();
        close(watch);
        world.ExpectVaultUntouched();
        EXPECT_FALSE(EndsWith(run.out, Completed) && !Tagged(ReadBytes(world.bbs + "/OLD.BBS"))) << run.out;
    }
}

// QXPATH=/x/BBS is found as /x/bbs; another program makes
// /x/BBS/SCHEDULE.BBS mid-run. The run keeps to the directory it found and
// tags the file it read.
TEST_F(RunTrust, TheDirectoryFoundIsTheDirectoryWritten)
{
    World world;
    std::string other = world.top.path + "/BBS";
    std::vector<std::string> env{"QXPATH=" + other, "ASAN_OPTIONS=detect_leaks=0"};
    std::string out;
    {
        PausedRun run(env, "getdents64", 1);
        ASSERT_TRUE(run.Stopped());
        mkdir(other.c_str(), 0755);
        WriteBytes(other + "/SCHEDULE.BBS", Secret);
        out = run.Continue();
    }
    EXPECT_TRUE(EndsWith(out, Completed)) << out;
    EXPECT_TRUE(Tagged(ReadBytes(world.file())));
    EXPECT_EQ(ReadBytes(other + "/SCHEDULE.BBS"), Secret);
}

// A link on the BBS path, which the owner can change, switched to a
// root-only directory mid-run: every step after the start is made in the
// directory held, so nothing lands in the root-only one.
TEST_F(RunTrust, APathPartFlippedMidRunChangesNothingElsewhere)
{
    World world;
    std::string doors = world.top.path + "/doors";
    mkdir(doors.c_str(), 0755);
    Chown(doors, Account().uid, Account().gid);
    std::string link = doors + "/current";
    AccountLink(world.bbs, link);
    mkdir((world.vault + "/bbs").c_str(), 0700);
    std::vector<std::string> env{"QXPATH=" + link, "ASAN_OPTIONS=detect_leaks=0"};
    for (const char* at : {"getdents64", "fsync"}) {
        SCOPED_TRACE(at);
        WriteBytes(world.file(), Schedule);
        Chown(world.file(), Account().uid, Account().gid);
        unlink(link.c_str());
        AccountLink(world.bbs, link);
        std::string out;
        {
            PausedRun run(env, at, 1);
            ASSERT_TRUE(run.Stopped());
            unlink(link.c_str());
            AccountLink(world.vault, link);
            out = run.Continue();
        }
        EXPECT_TRUE(EndsWith(out, Completed)) << out;
        EXPECT_TRUE(Tagged(ReadBytes(world.file())));
        EXPECT_EQ(Entries(world.vault), (std::set<std::string>{"SECRET.BBS", "VICTIM.BBS", "bbs"}));
        EXPECT_EQ(Entries(world.vault + "/bbs"), std::set<std::string>{});
    }
}

// Another program changes the file while the run is held after reading
// it, on both ways (a hard link makes the in-place one): sed -i's rename,
// and a same-size change whose modification time is put back. Nothing is
// written, 70, and the other program's file stays as it made it.
TEST_F(RunTrust, AChangeTheClockDoesNotShowIsSeen)
{
    std::string changed = Schedule;
    changed.replace(changed.find("Raleigh"), 7, "Durham!");
    for (bool inPlace : {false, true}) {
        for (bool byRename : {true, false}) {
            SCOPED_TRACE(std::string(inPlace ? "in place" : "rename way") + (byRename ? ", sed -i" : ", same size"));
            World world;
            std::string second = world.bbs + "/SECOND.BBS";
            if (inPlace) {
                ASSERT_EQ(link(world.file().c_str(), second.c_str()), 0);
            }
            std::string out;
            {
                PausedRun run(world.env(), "getdents64", 1);
                ASSERT_TRUE(run.Stopped());
                if (byRename) {
                    ReplaceByRename(world.file(), changed);
                } else {
                    struct stat before {};
                    ASSERT_EQ(stat(world.file().c_str(), &before), 0);
                    int fd = open(world.file().c_str(), O_WRONLY);
                    ASSERT_EQ(pwrite(fd, changed.data(), changed.size(), 0), static_cast<ssize_t>(changed.size()));
                    timespec times[2] = {before.st_atim, before.st_mtim};
                    ASSERT_EQ(futimens(fd, times), 0);
                    close(fd);
                }
                out = run.Continue();
            }
            EXPECT_TRUE(EndsWith(out, Failure(70))) << out;
            EXPECT_EQ(ReadBytes(world.file()), changed);
            if (inPlace) {
                EXPECT_EQ(ReadBytes(second), byRename ? Schedule : changed);
            }
        }
    }
}

// Where the file system cannot exchange (renameat2 answers EINVAL), the
// name is looked at immediately before the plain rename: a file another
// program renamed over the name while the run waited is kept, and one left
// alone is replaced.
TEST_F(RunTrust, ThePlainRenameLooksAtTheNameFirst)
{
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "another file renamed over the name" : "the name left alone");
        World world;
        std::string out, trace;
        {
            PausedRun run(world.env(), "renameat2:error=EINVAL", 1, "renameat2,renameat");
            ASSERT_TRUE(run.Stopped());
            if (swapped)
                ReplaceByRename(world.file(), Schedule + Added);
            out = run.Continue();
            trace = ReadBytes(run.log);
        }
        if (swapped) {
            EXPECT_TRUE(EndsWith(out, Failure(70))) << out;
            EXPECT_EQ(ReadBytes(world.file()), Schedule + Added);
        } else {
            EXPECT_TRUE(EndsWith(out, Completed)) << out;
            EXPECT_TRUE(Tagged(ReadBytes(world.file())));
            EXPECT_NE(trace.find(" renameat("), std::string::npos) << "renamed plainly: " << trace;
        }
        EXPECT_EQ(Entries(world.bbs), std::set<std::string>{"SCHEDULE.BBS"});
        world.ExpectVaultUntouched();
    }
}

// The calls of a clean run's write-back, as strace names them, with the
// count of each name up to it: the open for writing to the close, and the
// one call before them.
struct Call {
    std::string name;
    int when;
    std::string line;
};

std::vector<Call> WriteBackCalls(const World& world)
{
    TempDir scratch;
    std::string log = scratch.path + "/trace";
    RunResult run = RunProgram({"/usr/bin/strace", "-qq", "-y", "-o", log, VelktagBinary, "/Z1"}, world.env());
    std::vector<Call> calls;
    if (!EndsWith(run.out, Completed))
        return calls;
    std::istringstream lines(ReadBytes(log));
    std::map<std::string, int> seen;
    std::regex call("^([a-z0-9_]+)\\(");
    bool inWriteBack = false;
    int lookUps = 0;
    Call before;
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, call))
            continue;
        std::string name = match[1];
        int when = ++seen[name];
        // The write-back begins with the second lookup of the name and
        // ends before the final message.
        if (name == "newfstatat" && line.find("\"SCHEDULE.BBS\"") != std::string::npos &&
            line.find("AT_SYMLINK_NOFOLLOW") != std::string::npos && ++lookUps == 2) {
            inWriteBack = true;
            calls.push_back(before);
        }
        if (inWriteBack && name == "write" && line.rfind("write(1<", 0) == 0)
            break;
        if (inWriteBack)
            calls.push_back(Call{name, when, line});
        else
            before = Call{name, when, line};
    }
    return calls;
}

// The sweep: each call of the write-back in turn is held back while another
// program appends a line; the line survives, whether the run tags the file
// or refuses it. Only the in-place writes themselves are exempt. strace
// stops the run as the call before ends, so the line comes just before the
// call held.
TEST_F(RunTrust, ALineAppendedDuringAnyCallOfTheWriteBackSurvives)
{
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "rename way");
        World world;
        std::string second = world.bbs + "/SECOND.BBS";
        if (inPlace) {
            ASSERT_EQ(link(world.file().c_str(), second.c_str()), 0);
        }
        std::vector<Call> calls = WriteBackCalls(world);
        ASSERT_GT(calls.size(), 10u);
        for (size_t i = 1; i < calls.size(); ++i) {
            const Call& c = calls[i];
            if (inPlace && c.name == "pwrite64" && c.line.find("SCHEDULE.BBS") != std::string::npos)
                continue;
            SCOPED_TRACE(c.line);
            WriteBytes(world.file(), Schedule);
            std::string out;
            {
                PausedRun run(world.env(), calls[i - 1].name, calls[i - 1].when);
                ASSERT_TRUE(run.Stopped());
                Append(world.file(), Added);
                out = run.Continue();
            }
            std::string now = ReadBytes(world.file());
            EXPECT_NE(now.find(Added), std::string::npos) << c.name << " #" << c.when << "\n" << now << out;
            if (EndsWith(out, Completed))
                EXPECT_TRUE(Tagged(now)) << now;
            else
                EXPECT_TRUE(EndsWith(out, Failure(70))) << out;
            std::set<std::string> entries = Entries(world.bbs);
            EXPECT_EQ(entries.size(), inPlace ? 2u : 1u);
        }
    }
}

// Which openat calls of a clean run (counted as strace counts them) are
// those whose line holds the text.
std::vector<int> OpensOf(const World& world, const std::string& text)
{
    TempDir scratch;
    std::string log = scratch.path + "/trace";
    RunProgram({"/usr/bin/strace", "-qq", "-y", "-o", log, "-e", "trace=openat", VelktagBinary, "/Z1"}, world.env());
    std::istringstream lines(ReadBytes(log));
    std::vector<int> found;
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("openat(", 0) != 0)
            continue;
        ++count;
        if (line.find(text) != std::string::npos)
            found.push_back(count);
    }
    return found;
}

// A link switched to a device once the run has looked at the name: the
// device is never opened for reading or writing, only as an O_PATH handle.
// The link is opened so four times: at the read and at the write-back, the
// look at what it leads to and the open.
TEST_F(RunTrust, ADeviceIsNeverOpened)
{
    World world;
    std::string plain = world.bbs + "/PLAIN.BBS";
    WriteBytes(plain, Schedule);
    Chown(plain, Account().uid, Account().gid);
    unlink(world.file().c_str());
    AccountLink("PLAIN.BBS", world.file());
    std::vector<int> pathOpens = OpensOf(world, "\"SCHEDULE.BBS\", O_RDONLY|O_NOCTTY|O_NOFOLLOW|O_CLOEXEC|O_PATH");
    ASSERT_EQ(pathOpens.size(), 4u);
    for (int when : pathOpens) {
        SCOPED_TRACE(when < pathOpens[2] ? "at the read" : "at the write-back");
        unlink(world.file().c_str());
        AccountLink("PLAIN.BBS", world.file());
        std::string out, trace;
        {
            PausedRun run(world.env(), "openat", when);
            ASSERT_TRUE(run.Stopped());
            unlink(world.file().c_str());
            AccountLink("/dev/null", world.file());
            out = run.Continue();
            trace = ReadBytes(run.log);
        }
        std::istringstream lines(trace);
        for (std::string line; std::getline(lines, line);) {
            bool device = line.find("/dev/null") != std::string::npos || line.find("<char 1:3>") != std::string::npos;
            if (line.rfind("openat(", 0) == 0 && device) {
                EXPECT_NE(line.find("O_PATH"), std::string::npos) << line;
            }
        }
        EXPECT_FALSE(EndsWith(out, Completed) && !Tagged(ReadBytes(plain))) << out;
    }
}

// SIGTERM, SIGINT, SIGHUP or SIGQUIT while the file is written in place:
// held until the file is new, then acted on. The file is never torn, and
// the next run finds the tag.
TEST_F(RunTrust, AnEndingSignalNeverTearsTheFile)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        for (const char* at : {"fallocate", "pwrite64"}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + " at " + at);
            World world;
            std::string second = world.bbs + "/SECOND.BBS";
            ASSERT_EQ(link(world.file().c_str(), second.c_str()), 0);
            {
                PausedRun run(world.env(), at, 1);
                ASSERT_TRUE(run.Stopped());
                kill(run.program, signal);
                run.Continue();
                EXPECT_NE(run.status, 0);
            }
            std::string now = ReadBytes(world.file());
            EXPECT_TRUE(Tagged(now)) << now;
            EXPECT_EQ(now.find('\0'), std::string::npos);
            RunResult again = RunProgram({VelktagBinary, "/Z1"}, world.env());
            EXPECT_EQ(again.out.find("Aborting"), std::string::npos) << again.out;
            EXPECT_EQ(ReadBytes(world.file()), now);
        }
    }
}

int FlagsOf(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY);
    int flags = 0;
    if (fd < 0 || ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        flags = -1;
    if (fd >= 0)
        close(fd);
    return flags;
}

bool SetFlags(const std::string& path, int flags)
{
    int fd = open(path.c_str(), O_RDONLY);
    bool done = fd >= 0 && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
        close(fd);
    return done;
}

// chattr flags belong to the file: +A, +d and +S stay with the new file;
// +a and +i keep the file as it is (75).
TEST_F(RunTrust, ChattrFlagsAreKept)
{
    struct Case {
        const char* what;
        int flag;
        bool written;
    } cases[] = {
        {"+A", FS_NOATIME_FL, true},
        {"+d", FS_NODUMP_FL, true},
        {"+S", FS_SYNC_FL, true},
        {"+a", FS_APPEND_FL, false},
        {"+i", FS_IMMUTABLE_FL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        int before = FlagsOf(world.file());
        if (before < 0 || !SetFlags(world.file(), before | c.flag))
            GTEST_SKIP() << "the file system of /tmp keeps no chattr flags";
        RunResult run = RunProgram({VelktagBinary, "/Z1"}, world.env());
        int after = FlagsOf(world.file());
        SetFlags(world.file(), before);
        EXPECT_NE(after & c.flag, 0);
        if (c.written) {
            EXPECT_TRUE(EndsWith(run.out, Completed)) << run.out;
            EXPECT_TRUE(Tagged(ReadBytes(world.file())));
        } else {
            EXPECT_TRUE(EndsWith(run.out, Failure(75))) << run.out;
            EXPECT_EQ(ReadBytes(world.file()), Schedule);
        }
    }
}

struct stat StatOf(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        throw std::runtime_error("cannot stat " + path);
    return info;
}

// What another program gives the file while the run stands between its new
// file's sync and the exchange, or just after the exchange (then to the old
// file lying aside, through a name it holds): a second name, other bits, an
// owner, an ACL entry or a flag, which the new file would not have. The
// look sees it: the old file stays at its name with the change, and the
// run fails with 70.
TEST_F(RunTrust, AChangeOfLinksModeOwnerOrAclIsNeverUndone)
{
    const std::string other = "OTHER.BBS";
    struct Change {
        const char* what;
        std::function<bool(const std::string& directory, const std::string& name)> make;
        std::function<bool(const std::string& file)> holds;  // on SCHEDULE.BBS after
    } changes[] = {
        {"a hard link",
         [&](const std::string& directory, const std::string& name) {
             return link((directory + "/" + name).c_str(), (directory + "/" + other).c_str()) == 0;
         },
         [&](const std::string& file) {
             std::string directory = file.substr(0, file.rfind('/'));
             return StatOf(file).st_nlink == 2 && StatOf(directory + "/" + other).st_ino == StatOf(file).st_ino;
         }},
        {"chmod 600",
         [](const std::string& directory, const std::string& name) {
             return chmod((directory + "/" + name).c_str(), 0600) == 0;
         },
         [](const std::string& file) { return (StatOf(file).st_mode & 07777) == 0600; }},
        {"chown root:root",
         [](const std::string& directory, const std::string& name) {
             return chown((directory + "/" + name).c_str(), 0, 0) == 0;
         },
         [](const std::string& file) { return StatOf(file).st_uid == 0 && StatOf(file).st_gid == 0; }},
        {"an ACL entry that leaves the bits as they are",
         [](const std::string& directory, const std::string& name) {
             return Command({"/bin/setfacl", "-m", "u:65534:---", directory + "/" + name}) == 0;
         },
         [](const std::string& file) {
             return Command({"/bin/sh", "-c", "getfacl -cn \"$0\" | grep -qx user:65534:---", file}) == 0 &&
                    (StatOf(file).st_mode & 07777) == 0644;
         }},
        {"chattr +A",
         [](const std::string& directory, const std::string& name) {
             int flags = FlagsOf(directory + "/" + name);
             return flags >= 0 && SetFlags(directory + "/" + name, flags | FS_NOATIME_FL);
         },
         [](const std::string& file) { return (FlagsOf(file) & FS_NOATIME_FL) != 0; }},
    };
    struct Stop {
        const char* what;
        const char* call;
        const char* oldName;  // where the old file is while the run is stopped
    } stops[] = {
        {"once the new file is synced", "fsync", "SCHEDULE.BBS"},
        {"once the exchange is done", "renameat2", ".SCHEDULE.BBS.velktag-new"},
    };
    for (const Stop& stop : stops) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(change.what) + ", the run stopped " + stop.what);
            World world;
            std::string out;
            {
                PausedRun run(world.env(), stop.call);
                ASSERT_TRUE(run.Stopped());
                ASSERT_TRUE(change.make(world.bbs, stop.oldName));
                out = run.Continue();
            }
            EXPECT_TRUE(EndsWith(out, Failure(70))) << out;
            EXPECT_EQ(ReadBytes(world.file()), Schedule);
            EXPECT_TRUE(change.holds(world.file()));
            std::set<std::string> entries{"SCHEDULE.BBS"};
            if (Entries(world.bbs).count(other))
                entries.insert(other);
            EXPECT_EQ(Entries(world.bbs), entries);
            world.ExpectVaultUntouched();
        }
    }
}

// A mail bag whose stat fails other than "gone" fails the search: a link
// into the root-only directory, which the owner cannot look into (EACCES).
// The list is not cut short, nothing is written.
TEST_F(RunTrust, AMailBagThatCannotBeLookedAtFailsTheSearch)
{
    World world;
    WriteBytes(world.bbs + "/MBAG001.COM", "bag");
    AccountLink(world.victim(), world.bbs + "/MBAG002.COM");
    RunResult run = RunProgram({VelktagBinary, "/Z1"}, world.env());
    EXPECT_EQ(run.out, "\r\n" + Failure(75));
    EXPECT_EQ(ReadBytes(world.file()), Schedule);
    world.ExpectVaultUntouched();
}

// Whose rights the run uses: the owner's, so a file there that the owner
// may not write is refused, and one the owner may write is written and
// stays the owner's; a directory that others can write without the sticky
// bit, or root's own that another group can write, is refused with words
// on standard error.
TEST_F(RunTrust, TheRunUsesNoMoreRightsThanTheDirectorysOwner)
{
    {
        SCOPED_TRACE("a root-owned file in the owner's directory");
        World world;
        Chown(world.file(), 0, 0);
        RunResult run = RunProgram({VelktagBinary, "/Z1"}, world.env());
        EXPECT_TRUE(EndsWith(run.out, Failure(75))) << run.out;
        EXPECT_EQ(ReadBytes(world.file()), Schedule);
    }
    {
        SCOPED_TRACE("the owner's file");
        World world;
        RunResult run = RunProgram({VelktagBinary, "/Z1"}, world.env());
        EXPECT_TRUE(EndsWith(run.out, Completed)) << run.out;
        struct stat info {};
        ASSERT_EQ(stat(world.file().c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, Account().uid);
        EXPECT_TRUE(Tagged(ReadBytes(world.file())));
    }
    struct Refused {
        const char* what;
        bool rootsOwn;
        mode_t mode;
    } refused[] = {
        {"others may write the owner's directory", false, 0777},
        {"another group may write root's directory", true, 0775},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.what);
        World world;
        if (c.rootsOwn)
            Chown(world.bbs, 0, Account().gid);
        chmod(world.bbs.c_str(), c.mode);
        RunResult run = RunProgram({VelktagBinary, "/Z1"}, world.env());
        EXPECT_TRUE(EndsWith(run.out, Failure(75))) << run.out;
        EXPECT_NE(run.err.find("velktag: refused to work in " + world.bbs +
                               ": users other than its owner can change it (see \"Running it for another user\")\n"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(ReadBytes(world.file()), Schedule);
    }
}

// An unprivileged run follows a link at SCHEDULE.BBS only when its own
// user (or root) made it: another user's link could point it at any file
// the run may write.
TEST_F(RunTrust, AnOrdinaryRunFollowsOnlyItsOwnLinks)
{
    for (bool own : {true, false}) {
        SCOPED_TRACE(own ? "its own link" : "another user's link");
        World world;
        std::string target = world.bbs + "/REAL.BBS";
        WriteBytes(target, Schedule);
        Chown(target, Account().uid, Account().gid);
        unlink(world.file().c_str());
        ASSERT_EQ(symlink("REAL.BBS", world.file().c_str()), 0);
        if (own)
            Chown(world.file(), Account().uid, Account().gid);
        else
            Chown(world.file(), 65534, 65534);
        std::string uid = std::to_string(Account().uid), gid = std::to_string(Account().gid);
        RunResult run = RunProgram({"/usr/bin/setpriv", "--reuid=" + uid, "--regid=" + gid, "--clear-groups",
                                    VelktagBinary, "/Z1"},
                                   world.env());
        if (own) {
            EXPECT_TRUE(EndsWith(run.out, Completed)) << run.out;
            EXPECT_TRUE(Tagged(ReadBytes(target)));
        } else {
            EXPECT_EQ(run.out, "\r\n" + Failure(75));
            EXPECT_EQ(ReadBytes(target), Schedule);
        }
    }
}

}  // namespace
