// The write-back through the whole program, as the users who meet it: the
// BBS account's group-writable files, a setgid directory, a hard link, a
// directory of another user, a file mounted onto its name. Every run ends
// with the file tagged and its owner, group, mode and links as before. And
// what must never hurt a run: a reader of the output that goes away, the
// file size limit, a schedule file that is no plain file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "child_wait.h"
#include "host_fixture.h"

namespace {

// Who runs the program. The BBS account is uid and gid 1500; the sysop is
// uid 1600, a member of group 1500 or not.
struct Runner {
    const char* name;
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};
const Runner Superuser{"root", 0, 0, {}};
const Runner Sysop{"the sysop, of the BBS group", 1600, 1600, {1500}};
const Runner Stranger{"another user", 1600, 1600, {}};

bool CanBecomeOtherUsers()
{
    return geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0;
}

// The program on the day, as the runner through and through (setpriv),
// with the arguments before it (strace, say) run as the runner too.
RunResult RunAs(const Runner& who, const std::vector<std::string>& env, const std::vector<std::string>& before = {})
{
    std::vector<std::string> argv;
    if (who.uid != 0) {
        std::string groups;
        for (gid_t group : who.groups) {
            if (!groups.empty())
                groups += ',';
            groups += std::to_string(group);
        }
        // Appended, not "literal" + string: g++ 12 warns falsely at -O3.
        std::string reuid("--reuid="), regid("--regid="), groupList("--groups=");
        reuid += std::to_string(who.uid);
        regid += std::to_string(who.gid);
        groupList += groups;
        argv = {"/usr/bin/setpriv", reuid, regid, groups.empty() ? "--clear-groups" : groupList};
    }
    argv.insert(argv.end(), before.begin(), before.end());
    std::vector<std::string> faked = AtNoonOf(Day);
    argv.insert(argv.end(), faked.begin(), faked.end());
    argv.insert(argv.end(), {VelktagBinary, "/Z1"});
    std::vector<std::string> fullEnv(env);
    fullEnv.push_back("TZ=UTC");
    return RunProgram(argv, fullEnv);
}

struct stat StatOf(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        throw std::runtime_error("cannot stat " + path);
    return info;
}

void Own(const std::string& path, uid_t owner, gid_t group, mode_t mode)
{
    if (chown(path.c_str(), owner, group) != 0 || chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot give away " + path);
}

// The BBS directory D:\BBS below a root that everybody may enter.
struct Bbs {
    Bbs()
    {
        chmod(root.path.c_str(), 0755);
        MakeDirectory(directory);
        WriteBytes(file, Schedule);
        // A runner the user database does not know has no home: its
        // journals go here.
        MakeDirectory(state, 01777);
    }
    std::vector<std::string> env() const
    {
        return {"QXDRIVE_D=" + root.path, "QXPATH=D:\\BBS", "PATH=/usr/bin:/bin", "XDG_STATE_HOME=" + state};
    }
    TempDir root;
    std::string directory = root.path + "/BBS";
    std::string file = directory + "/SCHEDULE.BBS";
    std::string state = root.path + "/STATE";
};

// The file a clean run leaves.
const std::string& Tagged()
{
    static const std::string tagged = [] {
        Bbs bbs;
        RunResult run = RunAs(Superuser, bbs.env());
        if (!run.out.ends_with(Completed))
            throw std::runtime_error("the clean run failed: " + run.out);
        return ReadBytes(bbs.file);
    }();
    return tagged;
}

// The file as a run of the day before left it.
const std::string Yesterday =
    "NAME=My BBS" + std::string(55, ' ') + "~VELK Zone 1/919 - .J91073 .E1533 .B \xAERaleigh\xAF\r\n" + Settings;

// The file after a run has the owner, group, mode and links it had before;
// the same inode when it was written in place.
void ExpectKept(const struct stat& before, const struct stat& after, bool inPlace)
{
    EXPECT_EQ(after.st_ino == before.st_ino, inPlace) << (inPlace ? "not written in place" : "not renamed over");
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
}

// What else names the file's content: nothing, a hard link, or the file
// is mounted onto its name from elsewhere.
enum class OtherName { None, HardLink, MountSource };

struct IdentityCase {
    const char* rule;
    const Runner& who;
    uid_t directoryOwner;
    mode_t directoryMode;
    uid_t fileOwner;  // the group is the owner's own
    mode_t fileMode;
    OtherName otherName;  // it must show the new content too
    bool inPlace;         // the file keeps its inode
};

TEST(RunIdentity, TheFileKeepsItsOwnerGroupModeAndLinks)
{
    if (!CanBecomeOtherUsers())
        GTEST_SKIP() << "needs root and setpriv to run as other users";
    const IdentityCase cases[] = {
        {"the BBS account's group-writable files", Sysop, 1500, 0775, 1500, 0664, OtherName::None, true},
        {"a setgid directory of the BBS group, the file the BBS account's", Sysop, 1500, 02775, 1500, 0664,
         OtherName::None, true},
        {"a setgid directory of the BBS group, the file the sysop's own", Sysop, 1500, 02775, 1600, 0644,
         OtherName::None, false},
        {"a file of another owner, by root", Superuser, 0, 0755, 1500, 0640, OtherName::None, false},
        {"a hard-linked file", Superuser, 0, 0755, 1500, 0640, OtherName::HardLink, true},
        {"a writable file in a 755 directory of another user", Stranger, 1500, 0755, 1500, 0666, OtherName::None,
         true},
        {"the user's own file in a directory nobody may write", Stranger, 0, 0555, 1600, 0644, OtherName::None,
         true},
        {"a single file mounted onto the name", Superuser, 0, 0755, 1500, 0640, OtherName::MountSource, true},
    };
    // With a master the file held yesterday's tag; the run tags afresh from
    // the master, which it never writes, by the same way.
    for (bool withMaster : {false, true})
        for (const IdentityCase& c : cases) {
            SCOPED_TRACE(std::string(c.rule) + ", run by " + c.who.name + (withMaster ? ", from a master" : ""));
            Bbs bbs;
            std::string before = withMaster ? Yesterday : Schedule;
            WriteBytes(bbs.file, before);
            std::vector<std::string> env = bbs.env();
            std::string master = bbs.directory + "/SCHEDULE.MST";
            if (withMaster) {
                WriteBytes(master, Schedule);
                env.push_back("VELKTAG_MASTER=SCHEDULE.MST");
            }
            Own(bbs.directory, c.directoryOwner, c.directoryOwner, c.directoryMode);
            Own(bbs.file, c.fileOwner, c.fileOwner, c.fileMode);
            std::string other = bbs.root.path + "/OTHER.BBS";
            std::unique_ptr<ScopedBindMount> mounted;
            if (c.otherName == OtherName::HardLink) {
                ASSERT_EQ(link(bbs.file.c_str(), other.c_str()), 0);
            } else if (c.otherName == OtherName::MountSource) {
                WriteBytes(other, before);
                Own(other, c.fileOwner, c.fileOwner, c.fileMode);
                mounted = std::make_unique<ScopedBindMount>(other, bbs.file);
            }
            struct stat was = StatOf(bbs.file);
            std::set<std::string> entries = Entries(bbs.directory);

            RunResult run = RunAs(c.who, env);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(run.out.ends_with(Completed)) << run.out;
            EXPECT_EQ(ReadBytes(bbs.file), Tagged());
            if (c.otherName != OtherName::None) {
                EXPECT_EQ(ReadBytes(other), Tagged()) << "the other name";
            }
            ExpectKept(was, StatOf(bbs.file), c.inPlace);
            EXPECT_EQ(Entries(bbs.directory), entries);
            if (withMaster) {
                EXPECT_EQ(ReadBytes(master), Schedule);
            }
        }
}

// A directory that can be written and entered but not listed (733 of
// another user): its sync after a rename cannot be had, so the file goes in
// place; a search that meets the unlistable directory may end the run
// first, with its error and the old file.
TEST(RunIdentity, AWriteOnlyDirectoryIsNeverLeftWithAFailureAfterTheRename)
{
    if (!CanBecomeOtherUsers())
        GTEST_SKIP() << "needs root and setpriv to run as other users";
    Bbs bbs;
    Own(bbs.directory, 1500, 1500, 0733);
    Own(bbs.file, 1500, 1500, 0666);
    struct stat before = StatOf(bbs.file);
    RunResult run = RunAs(Stranger, bbs.env());
    EXPECT_EQ(run.status, 0) << run.err;
    struct stat after = StatOf(bbs.file);
    if (run.out.ends_with(Completed)) {
        EXPECT_NE(ReadBytes(bbs.file), Schedule);
        EXPECT_EQ(ReadBytes(bbs.file).substr(0, 61 + 5), Tagged().substr(0, 61 + 5));
        EXPECT_EQ(after.st_ino, before.st_ino);
    } else {
        EXPECT_NE(run.out.find("Aborting with error"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("~VELK"), std::string::npos) << "no tag is shown before the search";
        EXPECT_EQ(ReadBytes(bbs.file), Schedule);
    }
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(Entries(bbs.directory), std::set<std::string>{"SCHEDULE.BBS"});
}

// A rename that the host refuses as busy (a mount the run could not tell
// apart) puts the content in place after all.
TEST(RunIdentity, ARenameRefusedAsBusyGoesInPlace)
{
    Bbs bbs;
    Own(bbs.file, 1500, 1500, 0640);
    struct stat before = StatOf(bbs.file);
    // Leak checking of a sanitized build cannot work under a tracer.
    std::vector<std::string> env = bbs.env();
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    RunResult run = RunAs(Superuser, env,
                          {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2",
                           "-e", "inject=rename,renameat,renameat2:error=EBUSY"});
    EXPECT_TRUE(run.out.ends_with(Completed)) << run.out << run.err;
    EXPECT_EQ(ReadBytes(bbs.file), Tagged());
    struct stat after = StatOf(bbs.file);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(Entries(bbs.directory), std::set<std::string>{"SCHEDULE.BBS"});
}

// The calls of the write-back that a file system may not implement (FAT,
// FUSE) or may refuse: owner and mode that cannot be given send the write
// in place, a missing fallocate is stood in for, attributes that cannot
// be listed are none, a directory that cannot be synced keeps the rename.
// An owner given without effect, though the call says success, is seen
// when the new file is looked at again.
TEST(RunIdentity, CallsAFileSystemMayNotImplementNeverFailTheRun)
{
    struct Case {
        const char* call;
        const char* fault;  // what strace makes of it
        const char* when;   // the occurrence of the call that fails
        bool hardLink;      // the file is written in place from the start
        bool inPlace;       // the file keeps its inode
    } cases[] = {
        {"fchown", "error=ENOSYS", "1+", false, true},
        {"fchown", "error=EOPNOTSUPP", "1+", false, true},
        {"fchown", "error=EPERM", "1+", false, true},
        {"fchown", "retval=0", "1+", false, true},
        {"fchmod", "error=ENOSYS", "1+", false, true},
        {"fchmod", "error=EOPNOTSUPP", "1+", false, true},
        {"fchmod", "error=EPERM", "1+", false, true},
        {"flistxattr", "error=ENOSYS", "1+", false, false},
        {"flistxattr", "error=EOPNOTSUPP", "1+", false, false},
        {"fallocate", "error=EOPNOTSUPP", "1+", true, true},
        {"fallocate", "error=ENOSYS", "1+", true, true},
        // fusefat's answer to a reservation that keeps the size.
        {"fallocate", "error=EINVAL", "1+", true, true},
        // The new file's sync first, then the directory's.
        {"fsync", "error=EINVAL", "2", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " answering " + c.fault);
        Bbs bbs;
        Own(bbs.file, 1500, 1500, 0640);
        std::string other = bbs.root.path + "/OTHER.BBS";
        if (c.hardLink) {
            ASSERT_EQ(link(bbs.file.c_str(), other.c_str()), 0);
        }
        struct stat before = StatOf(bbs.file);
        std::set<std::string> entries = Entries(bbs.directory);
        std::vector<std::string> env = bbs.env();
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
        TempDir scratch;
        std::string log = scratch.path + "/trace";
        RunResult run = RunAs(Superuser, env,
                              {"/usr/bin/strace", "-f", "-qq", "-o", log, "-e", std::string("trace=") + c.call, "-e",
                               std::string("inject=") + c.call + ":" + c.fault + ":when=" + c.when});
        EXPECT_NE(ReadBytes(log).find("(INJECTED)"), std::string::npos) << "the call was never made";
        EXPECT_TRUE(run.out.ends_with(Completed)) << run.out << run.err;
        EXPECT_EQ(ReadBytes(bbs.file), Tagged());
        if (c.hardLink) {
            EXPECT_EQ(ReadBytes(other), Tagged()) << "the other name";
        }
        ExpectKept(before, StatOf(bbs.file), c.inPlace);
        EXPECT_EQ(Entries(bbs.directory), entries);
    }
}

// Runs the program with its output into a pipe whose reader has gone
// before it starts, or that reads one byte and goes. The exit status.
int RunIntoPipe(const Bbs& bbs, bool readOneByte)
{
    int ends[2];
    if (pipe(ends) != 0)
        throw std::runtime_error("pipe failed");
    if (!readOneByte)
        close(ends[0]);
    std::vector<std::string> args = AtNoonOf(Day);
    args.insert(args.end(), {VelktagBinary, "/Z1"});
    std::vector<std::string> env = bbs.env();
    env.push_back("TZ=UTC");
    pid_t child = fork();
    if (child == 0) {
        dup2(ends[1], 1);
        int none = open("/dev/null", O_RDWR);
        dup2(none, 0);
        dup2(none, 2);
        close_range(3, ~0U, 0);
        std::vector<char*> argv = ExecArray(args), envp = ExecArray(env);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(ends[1]);
    if (readOneByte) {
        char byte;
        while (read(ends[0], &byte, 1) < 0 && errno == EINTR) {
        }
        close(ends[0]);
    }
    return WaitForChild(child);
}

// The run's status when a shell pipes its output into reader.
int RunIntoShellPipe(const Bbs& bbs, const std::string& reader)
{
    std::vector<std::string> argv{"/bin/bash", "-c", "\"$@\" /Z1 | " + reader + "; exit ${PIPESTATUS[0]}", "bash"};
    std::vector<std::string> faked = AtNoonOf(Day);
    argv.insert(argv.end(), faked.begin(), faked.end());
    argv.push_back(VelktagBinary);
    return RunProgram(argv, bbs.env()).status;
}

// Output nobody reads is dropped; the run still does its work and exits 0.
TEST(RunOutputs, AReaderThatGoesAwayNeverStopsTheRun)
{
    struct Case {
        const char* reader;
        std::function<int(const Bbs&)> run;
    } cases[] = {
        {"a reader gone before the run", [](const Bbs& bbs) { return RunIntoPipe(bbs, false); }},
        {"a reader of one byte", [](const Bbs& bbs) { return RunIntoPipe(bbs, true); }},
        {"| true", [](const Bbs& bbs) { return RunIntoShellPipe(bbs, "true"); }},
        {"| head -c 1", [](const Bbs& bbs) { return RunIntoShellPipe(bbs, "head -c 1 >/dev/null"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        Bbs bbs;
        EXPECT_EQ(c.run(bbs), 0);
        EXPECT_EQ(ReadBytes(bbs.file), Tagged());
        EXPECT_EQ(Entries(bbs.directory), std::set<std::string>{"SCHEDULE.BBS"});
    }
}

// ulimit -f 0: the write-back meets the size limit as a full disk, either
// way, and leaves the old file and nothing beside it. (Without faketime,
// whose files the limit would stop.)
TEST(RunOutputs, TheFileSizeLimitIsAFullDisk)
{
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "in place (a hard link)" : "by rename");
        Bbs bbs;
        if (linked && link(bbs.file.c_str(), (bbs.root.path + "/OTHER.BBS").c_str()) != 0)
            FAIL() << "link failed";
        RunResult run = RunProgram({"/bin/bash", "-c", "(ulimit -f 0; exec \"$0\" /Z1) | cat", VelktagBinary},
                                   bbs.env());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("~VELK Zone 1/919"), std::string::npos) << "the report comes first";
        EXPECT_TRUE(run.out.ends_with("Aborting with error 61\r\n")) << run.out;
        EXPECT_EQ(ReadBytes(bbs.file), Schedule);
        EXPECT_EQ(Entries(bbs.directory), std::set<std::string>{"SCHEDULE.BBS"});
    }
}

// Only a plain file is read: a FIFO is never waited on, an endless device
// never read, and each ends at once with 75, as a directory does.
TEST(RunOddFiles, AnythingButAPlainFileIsRefusedAtOnce)
{
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }},
        {"a link to a FIFO",
         [](const std::string& path) {
             ASSERT_EQ(mkfifo((path + ".FIFO").c_str(), 0666), 0);
             MakeLink(path + ".FIFO", path);
         }},
        {"a socket", [](const std::string& path) { MakeSocket(path); }},
        {"a link to /dev/zero", [](const std::string& path) { MakeLink("/dev/zero", path); }},
        {"a link to /dev/null", [](const std::string& path) { MakeLink("/dev/null", path); }},
        {"a directory", [](const std::string& path) { MakeDirectory(path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bbs bbs;
        ASSERT_EQ(unlink(bbs.file.c_str()), 0);
        c.make(bbs.file);
        std::set<std::string> entries = Entries(bbs.directory);
        std::vector<std::string> env = bbs.env();
        env.push_back("TZ=UTC");
        RunResult run = RunProgram({"/usr/bin/timeout", "20", VelktagBinary, "/Z1"}, env);
        EXPECT_EQ(run.status, 0) << "124 is a run that hung";
        EXPECT_EQ(run.out, "\r\nAborting with error 75\r\n");
        EXPECT_EQ(Entries(bbs.directory), entries);
    }
}

}  // namespace
