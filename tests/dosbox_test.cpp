// A BBS run in DOSBox reads what velktag wrote: the BBS directory mounted as
// DOSBox's drive C, velktag given the same drive by QXDRIVE_C and the BBS's
// own DOS path. DOSBox runs headless with a home and a configuration of the
// test's own; each run ends by its own exit and is killed past a time limit
// with SIGKILL, as DOSBox run so does not end on SIGTERM while a batch runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <stdexcept>
#include <thread>

#include "readme_text.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Far beyond the second a run takes, for a machine under load.
constexpr auto DosboxLimit = std::chrono::seconds(90);

const std::string Schedule = "NET=123\r\nNODE=45\r\nNAME=My BBS\r\nCITY=Raleigh\r\nAREA=919\r\n";
const std::string Tagged = "NET=123\r\nNODE=45\r\nNAME=My BBS" + std::string(61 - 6, ' ') +
                           "~VELK Zone 1/919 - .J91074 .E1534 .B001|002 \xAERaleigh\xAF\r\nCITY=Raleigh\r\n"
                           "AREA=919\r\n";

// DOSBox and what it reads, in one temporary directory: drive C is "dos",
// DOSBox's home "home", its output "dosbox.log".
struct DosSide {
    DosSide();
    std::string Drive() const { return root.path + "/dos"; }
    std::string Log() const { return root.path + "/dosbox.log"; }
    std::vector<std::string> Environment(const std::string& path) const
    {
        return {"HOME=" + root.path + "/home", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                "PATH=" + path, "TZ=UTC"};
    }
    TempDir root;
};

DosSide::DosSide()
{
    for (const std::string& dir : {Drive(), root.path + "/home"})
        if (mkdir(dir.c_str(), 0700) != 0)
            throw std::runtime_error("cannot make " + dir);
}

// A program in a process group of its own, so that the kill past the time
// limit reaches DOSBox under the shell that started it. The group is killed
// when the object goes, should a test stop before waiting for it.
struct Started {
    Started(std::vector<std::string> argv, std::vector<std::string> env, const DosSide& side);
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    ~Started();
    int Wait();
    pid_t pid = -1;
    Clock::time_point deadline = Clock::now() + DosboxLimit;
};

Started::Started(std::vector<std::string> argv, std::vector<std::string> env, const DosSide& side)
{
    std::vector<char*> args = ExecArray(argv);
    std::vector<char*> envp = ExecArray(env);
    pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int in = open("/dev/null", O_RDONLY);
        int log = open(side.Log().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (in < 0 || log < 0 || chdir(side.root.path.c_str()) != 0)
            _exit(127);
        dup2(in, 0);
        dup2(log, 1);
        dup2(log, 2);
        close_range(3, ~0U, 0);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    if (pid < 0)
        throw std::runtime_error("fork failed");
    setpgid(pid, pid);
}

Started::~Started()
{
    if (pid > 0) {
        kill(-pid, SIGKILL);
        WaitForChild(pid);
    }
}

// Whether the program has ended; it is left to be waited for.
bool HasEnded(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// The exit status, or 128 + the signal; past the deadline the whole group
// gets SIGKILL.
int Started::Wait()
{
    while (!HasEnded(pid) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!HasEnded(pid))
        kill(-pid, SIGKILL);
    int status = WaitForChild(pid);
    pid = -1;
    return status;
}

// Whether the file appeared before the deadline or the program's end.
bool AppearsWhileRunning(const std::string& path, const Started& program)
{
    for (; Clock::now() < program.deadline && !HasEnded(program.pid);
         std::this_thread::sleep_for(std::chrono::milliseconds(10)))
        if (access(path.c_str(), F_OK) == 0)
            return true;
    return access(path.c_str(), F_OK) == 0;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The line of DIR's listing for the 8.3 name ("SCHEDULE BBS") and size.
bool Lists(const std::string& listing, const std::string& name, size_t size)
{
    return std::regex_search(listing, std::regex("\r\n" + name + " +" + std::to_string(size) + " "));
}

// The BBS's host names in upper and in lower case: DOS sees both as the
// same 8.3 names, and velktag keeps the host's spelling.
struct NamesCase {
    const char* directory;
    const char* schedule;
    const char* master;
    const char* bags[2];
    const char* start;  // the BBS's start, which stands for the BBS here
};
const NamesCase namesCases[] = {
    {"BBS", "SCHEDULE.BBS", "SCHEDULE.MST", {"MBAG001.COM", "MBAG002.COM"}, "BBS.BAT"},
    {"bbs", "schedule.bbs", "schedule.mst", {"mbag001.com", "mbag002.com"}, "bbs.bat"},
};

// A directory holding "velktag": the program under test behind a faked
// clock, for a script that finds it by its PATH.
struct FakedClockVelktag {
    explicit FakedClockVelktag(const std::string& day)
    {
        std::string line = "exec";
        std::vector<std::string> argv = AtNoonOf(day);
        argv.push_back(VelktagBinary);
        for (const std::string& arg : argv)
            line += " '" + arg + "'";
        WriteBytes(dir.path + "/velktag", "#!/bin/sh\n" + line + " \"$@\"\n");
        chmod((dir.path + "/velktag").c_str(), 0755);
    }
    TempDir dir;
};

// The README's configuration fragment and nightly script, run as written
// with /srv/ standing for the test's directory, on host names in either
// case, in the account's environment as cron gives it; the tag's date is
// fixed by faketime on velktag alone, as DOSBox needs a clock that runs.
// The master that VELKTAG_MASTER names tags the file afresh each night,
// the file keeping its host name; the log holds the report, and DOSBox
// sees the tagged file by its DOS names.
TEST(Dosbox, TheReadmesNightlyScriptShowsDosTheTaggedFileByItsDosNames)
{
    std::string fragment = ReadmeBlockStarting("[autoexec]");
    std::string nightly = ReadmeBlockStarting("#!/bin/sh\n# Tag the schedule file from its master, then run the BBS in DOSBox");
    ASSERT_NE(fragment, "") << "the README's DOSBox configuration";
    ASSERT_NE(nightly, "") << "the README's nightly script";
    std::smatch config;
    ASSERT_TRUE(std::regex_search(nightly, config, std::regex("dosbox -conf (/srv/\\S+)"))) << nightly;
    FakedClockVelktag velktag("1991-03-15");

    for (const NamesCase& c : namesCases) {
        SCOPED_TRACE(c.schedule);
        DosSide side;
        std::string bbs = side.Drive() + "/" + c.directory;
        ASSERT_EQ(mkdir(bbs.c_str(), 0755), 0);
        WriteBytes(bbs + "/" + c.master, Schedule);
        WriteBytes(bbs + "/" + c.schedule, Schedule);
        for (const char* bag : c.bags)
            WriteBytes(bbs + "/" + bag, "");
        WriteBytes(bbs + "/" + c.start, "type SCHEDULE.BBS > C:\\SEEN.TXT\r\ndir > C:\\DIR.TXT\r\n");
        std::string srv = side.root.path + "/";
        WriteBytes(Replaced(config[1].str(), "/srv/", srv), Replaced(fragment, "/srv/", srv));
        std::string script = Replaced(nightly, "/srv/", srv);
        std::string path = side.Drive() + "/nightly";
        WriteBytes(path, script);
        chmod(path.c_str(), 0755);

        for (int night = 1; night <= 2; ++night) {
            SCOPED_TRACE("night " + std::to_string(night));
            Started run({path}, {"HOME=" + side.root.path + "/home", "PATH=" + velktag.dir.path + ":/usr/bin:/bin",
                                 "SHELL=/bin/sh", "LOGNAME=bbs"},
                        side);
            EXPECT_EQ(run.Wait(), 0) << ReadBytes(side.Log()) << ReadBytes(side.root.path + "/home/dosbox.log");
            EXPECT_EQ(ReadBytes(bbs + "/" + c.schedule), Tagged);
            EXPECT_EQ(ReadBytes(side.Drive() + "/SEEN.TXT"), Tagged);
            std::string listing = ReadBytes(side.Drive() + "/DIR.TXT");
            EXPECT_TRUE(Lists(listing, "SCHEDULE BBS", Tagged.size())) << listing;
            EXPECT_TRUE(Lists(listing, "MBAG001  COM", 0)) << listing;
        }
        EXPECT_EQ(Entries(bbs), (std::set<std::string>{c.schedule, c.master, c.bags[0], c.bags[1], c.start}));
        EXPECT_EQ(ReadBytes(bbs + "/" + c.master), Schedule);
        std::string log = ReadBytes(side.root.path + "/home/velktag.log");
        size_t first = log.find("Exiting successfully.\r\n");
        EXPECT_NE(log.find("Exiting successfully.\r\n", first + 1), std::string::npos) << log;
    }
}

// The DOS side lists the BBS directory, says it is ready, waits until the
// host's GO.BAT sets GO, then looks at the file before and after RESCAN.
const std::string CacheBatch = R"(c:
dir C:\BBS > C:\DIR1.TXT
echo ready> C:\READY.TXT
:wait
call C:\GO.BAT
if not "%GO%"=="1" goto wait
dir C:\BBS > C:\DIR2.TXT
type C:\BBS\SCHEDULE.BBS > C:\SEEN2.TXT
if exist C:\BBS\SCHEDULE.BBS echo there> C:\EXIST2.TXT
rescan
dir C:\BBS > C:\DIR3.TXT
type C:\BBS\SCHEDULE.BBS > C:\SEEN3.TXT
if exist C:\BBS\SCHEDULE.BBS echo there> C:\EXIST3.TXT
exit
)";

// DOSBox keeps the names of a directory from its first look: a run made
// while it runs is seen at once in a file it has listed (velktag keeps the
// name), and in a file the host put there meanwhile only after RESCAN.
TEST(Dosbox, WhileDosboxRunsANewFileIsSeenOnlyAfterRescan)
{
    struct Case {
        const char* what;
        bool thereAtStart;
    };
    const Case cases[] = {{"listed by DOSBox", true}, {"put there while DOSBox runs", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DosSide side;
        std::string bbs = side.Drive() + "/bbs";
        ASSERT_EQ(mkdir(bbs.c_str(), 0755), 0);
        WriteBytes(bbs + "/mbag001.com", "");
        WriteBytes(bbs + "/mbag002.com", "");
        if (c.thereAtStart)
            WriteBytes(bbs + "/schedule.bbs", Schedule);
        WriteBytes(side.Drive() + "/GO.BAT", "");
        WriteBytes(side.root.path + "/dosbox.conf", "[autoexec]\nmount c " + side.Drive() + "\n" + CacheBatch);

        Started dosbox({"/usr/bin/dosbox", "-conf", side.root.path + "/dosbox.conf"},
                       side.Environment("/usr/bin:/bin"), side);
        ASSERT_TRUE(AppearsWhileRunning(side.Drive() + "/READY.TXT", dosbox)) << ReadBytes(side.Log());
        if (!c.thereAtStart)
            WriteBytes(bbs + "/schedule.bbs", Schedule);
        RunResult tag =
            RunVelktagOn("1991-03-15", {"/Z1"}, {"QXDRIVE_C=" + side.Drive(), "QXPATH=C:\\BBS"});
        EXPECT_NE(tag.out.find("Exiting successfully.\r\n"), std::string::npos) << tag.out;
        WriteBytes(side.root.path + "/GO.NEW", "set GO=1\r\n");
        ASSERT_EQ(std::rename((side.root.path + "/GO.NEW").c_str(), (side.Drive() + "/GO.BAT").c_str()), 0);
        EXPECT_EQ(dosbox.Wait(), 0) << ReadBytes(side.Log());

        std::string before = ReadBytes(side.Drive() + "/DIR2.TXT");
        std::string seenBefore = ReadBytes(side.Drive() + "/SEEN2.TXT");
        if (c.thereAtStart) {
            EXPECT_TRUE(Lists(before, "SCHEDULE BBS", Tagged.size())) << before;
            EXPECT_EQ(seenBefore, Tagged);
        } else {
            EXPECT_EQ(before.find("SCHEDULE"), std::string::npos) << before;
            EXPECT_EQ(seenBefore.find("NAME="), std::string::npos) << seenBefore;
        }
        // DOSBox makes the file of a redirection whether the IF holds or not.
        EXPECT_EQ(ReadBytes(side.Drive() + "/EXIST2.TXT"), c.thereAtStart ? "there\r\n" : "");
        EXPECT_EQ(ReadBytes(side.Drive() + "/EXIST3.TXT"), "there\r\n");
        std::string after = ReadBytes(side.Drive() + "/DIR3.TXT");
        EXPECT_TRUE(Lists(after, "SCHEDULE BBS", Tagged.size())) << after;
        EXPECT_EQ(ReadBytes(side.Drive() + "/SEEN3.TXT"), Tagged);
        EXPECT_EQ(Entries(bbs), (std::set<std::string>{"schedule.bbs", "mbag001.com", "mbag002.com"}));
    }
}

}  // namespace
