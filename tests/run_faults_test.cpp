// The real program meeting real faults while it writes the schedule file
// back: a full disk, a read-only disk, permissions of an ordinary user, a
// lock held by another process, a directory put in the file's place. In
// every case the report is shown, the failure report gives its number, and
// the file and its directory are exactly as they were.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host_fixture.h"
#include "paused_run.h"

namespace {

const std::string Tag = "~VELK Zone 1/919 - .J91074 .E1534 .B \xAE" "Raleigh\xAF";
const std::string TagHead = "~VELK Zone 1/919 -";

// A schedule file of one page that grows to two pages when tagged.
std::string OnePageSchedule()
{
    std::string text = Schedule;
    while (text.size() + 120 <= 4096)
        text += "; " + std::string(116, '-') + "\r\n";
    return text;
}

// Drive D is the BBS directory: QXPATH=D:\ names it without a scan of
// the directory it was made in.
struct Disk {
    std::string root;
    std::vector<std::string> env() const { return {"QXDRIVE_D=" + root, "QXPATH=D:\\"}; }
    std::string file() const { return root + "/SCHEDULE.BBS"; }
};

// Runs the program on the day as the user nobody through and through (real
// and effective), as an operator without special rights runs it.
RunResult RunAsNobody(const std::vector<std::string>& env)
{
    char name[] = "/tmp/vtrunXXXXXX";
    int answer = mkstemp(name);
    unlink(name);
    pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        RunResult run = RunVelktagOn(Day, {"/Z1"}, env);
        std::string bytes = std::to_string(run.status) + "\n" + run.out;
        _exit(write(answer, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) ? 0 : 3);
    }
    int status = WaitForChild(child);
    std::string bytes = ReadFromStart(answer);
    close(answer);
    RunResult run;
    if (status != 0 || bytes.find('\n') == std::string::npos)
        return run;
    run.status = std::atoi(bytes.c_str());
    run.out = bytes.substr(bytes.find('\n') + 1);
    return run;
}

struct WriteBackCase {
    const char* fault;
    std::string schedule;
    const char* mountOptions;  // a tmpfs of its own for the BBS, or none
    std::function<void(const Disk&, ScopedTmpfs*)> arrange;
    bool asOrdinaryUser;
    int number;
};

TEST(RunFaults, AWriteBackThatMeetsARealFaultLeavesEverythingAsItWas)
{
    const WriteBackCase cases[] = {
        {"a full disk", Schedule, "size=64k", [](const Disk& disk, ScopedTmpfs*) { FillDisk(disk.root, 0); }, false, 61},
        {"a disk with room for part of the new content", OnePageSchedule(), "size=64k",
         [](const Disk& disk, ScopedTmpfs*) { FillDisk(disk.root, 4096); }, false, 61},
        {"no entry left for the new file", Schedule, "size=64k,nr_inodes=2", nullptr, false, 61},
        {"a read-only disk", Schedule, "size=64k", [](const Disk&, ScopedTmpfs* tmpfs) { tmpfs->MakeReadOnly(); },
         false, 70},
        {"a full disk, the file written in place (hard-linked) and growing by a page", OnePageSchedule(),
         "size=64k",
         [](const Disk& disk, ScopedTmpfs*) {
             ASSERT_EQ(link(disk.file().c_str(), (disk.root + "/OTHER.BBS").c_str()), 0);
             FillDisk(disk.root, 0);
         },
         false, 61},
        {"a file of another user in the user's directory", Schedule, nullptr,
         [](const Disk& disk, ScopedTmpfs*) {
             ASSERT_EQ(chown(disk.root.c_str(), 65534, 65534), 0);
             ASSERT_EQ(chmod(disk.root.c_str(), 0755), 0);
         },
         true, 75},
    };
    for (const WriteBackCase& c : cases) {
        SCOPED_TRACE(c.fault);
        TempDir plain;
        std::unique_ptr<ScopedTmpfs> tmpfs;
        if (c.mountOptions)
            tmpfs = std::make_unique<ScopedTmpfs>(c.mountOptions);
        Disk disk{tmpfs ? tmpfs->directory.path : plain.path};
        WriteBytes(disk.file(), c.schedule);
        if (c.arrange)
            c.arrange(disk, tmpfs.get());
        std::set<std::string> before = Entries(disk.root);

        RunResult run;
        if (c.asOrdinaryUser)
            run = RunAsNobody(disk.env());
        else
            run = RunVelktagOn(Day, {"/Z1"}, disk.env());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(Tag), std::string::npos) << "the report comes first";
        std::string report = "Aborting with error " + std::to_string(c.number) + "\r\n";
        EXPECT_TRUE(run.out.ends_with(report)) << run.out;
        EXPECT_EQ(run.out.find("Exiting successfully."), std::string::npos);
        EXPECT_EQ(ReadBytes(disk.file()), c.schedule);
        EXPECT_EQ(Entries(disk.root), before);
    }
}

TEST(RunFaults, AnotherProcessReadingTheFileKeepsItFromBeingReplaced)
{
    TempDir bbs;
    Disk disk{bbs.path};
    WriteBytes(disk.file(), Schedule);
    LockHolder reader(disk.file(), F_RDLCK);
    RunResult run = RunVelktagOn(Day, {"/Z1"}, disk.env());
    EXPECT_NE(run.out.find(Tag), std::string::npos) << "reading is shared: the report is shown";
    EXPECT_TRUE(run.out.ends_with("Aborting with error 70\r\n")) << run.out;
    EXPECT_EQ(ReadBytes(disk.file()), Schedule);
    EXPECT_EQ(Entries(disk.root), std::set<std::string>{"SCHEDULE.BBS"});
}

// The environment of a run stopped by strace (PausedRun): leak checks of a
// sanitized build cannot work under a tracer.
std::vector<std::string> StoppedEnv(const Disk& disk)
{
    std::vector<std::string> env = disk.env();
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    return env;
}

TEST(RunFaults, ADirectoryPutInTheFilesPlaceIsLeftAsItIs)
{
    struct Case {
        const char* when;
        bool midRun;
        std::string output;  // "" : the report, then the number
    } cases[] = {
        {"before the run", false, "\r\nAborting with error 75\r\n"},
        // The file is no longer the one read: it is in use by another program.
        {"while the new content is synced", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        TempDir bbs;
        Disk disk{bbs.path};
        std::string out;
        if (c.midRun) {
            WriteBytes(disk.file(), Schedule);
            PausedRun run(StoppedEnv(disk), "fsync");
            ASSERT_TRUE(run.Stopped()) << "the program never reached its fsync";
            ASSERT_EQ(unlink(disk.file().c_str()), 0);
            ASSERT_EQ(mkdir(disk.file().c_str(), 0755), 0);
            out = run.Continue();
        } else {
            ASSERT_EQ(mkdir(disk.file().c_str(), 0755), 0);
            out = RunVelktagOn(Day, {"/Z1"}, disk.env()).out;
        }
        if (c.output.empty()) {
            EXPECT_NE(out.find(TagHead), std::string::npos);
            EXPECT_TRUE(out.ends_with("Aborting with error 70\r\n")) << out;
        } else {
            EXPECT_EQ(out, c.output);
        }
        struct stat info {};
        ASSERT_EQ(stat(disk.file().c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(Entries(disk.file()), std::set<std::string>{});
        EXPECT_EQ(Entries(disk.root), std::set<std::string>{"SCHEDULE.BBS"});
    }
}

// Another program changes the file while the run is held after reading
// it: between the read and the write-back (at the mail-bag search), at the
// sync of the new file, or at the open of a file written in place. The run
// writes nothing and fails with 70; the other program's change stays.
TEST(RunFaults, AFileChangedAfterItWasReadIsLeftToTheOtherProgram)
{
    enum class Change { LineAdded, Replaced, Removed };
    struct Case {
        const char* when;
        const char* heldAt;
        bool inPlace;  // the file is hard-linked, so it is written in place
        Change change;
    } cases[] = {
        {"between the read and the write-back", "getdents64", false, Change::LineAdded},
        {"at the sync of the new file", "fsync", false, Change::LineAdded},
        {"replaced at the sync of the new file", "fsync", false, Change::Replaced},
        {"removed at the sync of the new file", "fsync", false, Change::Removed},
        {"at the open of a file written in place", "statx", true, Change::LineAdded},
    };
    const std::string added = "EVENT=0300 MAIL ; added by the BBS\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        TempDir bbs;
        Disk disk{bbs.path};
        WriteBytes(disk.file(), Schedule);
        std::string other = disk.root + "/OTHER.BBS";
        if (c.inPlace) {
            ASSERT_EQ(link(disk.file().c_str(), other.c_str()), 0);
        }
        std::set<std::string> before = Entries(disk.root);
        std::string out;
        {
            PausedRun run(StoppedEnv(disk), c.heldAt);
            ASSERT_TRUE(run.Stopped()) << "the program never reached its " << c.heldAt;
            if (c.change == Change::Replaced) {
                std::string fresh = disk.root + "/FRESH";
                WriteBytes(fresh, Schedule + added);
                ASSERT_EQ(rename(fresh.c_str(), disk.file().c_str()), 0);
            } else if (c.change == Change::Removed) {
                ASSERT_EQ(unlink(disk.file().c_str()), 0);
                before.erase("SCHEDULE.BBS");
            } else {
                std::ofstream(disk.file(), std::ios::binary | std::ios::app) << added;
            }
            out = run.Continue();
        }
        EXPECT_NE(out.find(TagHead), std::string::npos);
        EXPECT_TRUE(out.ends_with("Aborting with error 70\r\n")) << out;
        if (c.change != Change::Removed) {
            EXPECT_EQ(ReadBytes(disk.file()), Schedule + added);
        }
        if (c.inPlace) {
            EXPECT_EQ(ReadBytes(other), Schedule + added);
        }
        EXPECT_EQ(Entries(disk.root), before);
    }
}

}  // namespace
