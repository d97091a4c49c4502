// The real program once the new content is in place: a failure after the
// exchange (the directory's sync, the old file's removal) or in the middle
// of an in-place write says what it left of the file, and no memory after
// the exchange is needed. Other programs that follow the advice of
// docs/file-identity.md (flock(1), or a lock then a look at the name) never
// lose a line nor read half a file while the run is stopped at its exchange
// or its write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "faketime_library.h"
#include "fat_volume.h"
#include "paused_run.h"
#include "readme_text.h"
#include "test_support.h"

namespace {

// A BBS directory of the test's own, or the root of a FAT volume of its
// own, the file also reached by a hard link when it must be written in
// place.
struct Bbs {
    explicit Bbs(const std::string& schedule, bool hardLink = false, bool fat = false)
    {
        if (fat) {
            volume = std::make_unique<FatVolume>();
            if (!volume->Mounted())
                throw std::runtime_error("FUSE cannot be used here: " + volume->problem);
            path = volume->root;
        }
        WriteBytes(file(), schedule);
        if (hardLink && link(file().c_str(), (path + "/SCHEDULE.BAK").c_str()) != 0)
            throw std::runtime_error("cannot link " + file());
    }
    std::string file() const { return path + "/SCHEDULE.BBS"; }
    std::vector<std::string> env() const
    {
        return {"QXPATH=" + path, "TZ=UTC", "VELKTAG_EXIT_STATUS=1", "ASAN_OPTIONS=detect_leaks=0"};
    }
    std::set<std::string> plain(bool hardLink) const
    {
        return hardLink ? std::set<std::string>{"SCHEDULE.BAK", "SCHEDULE.BBS"} : std::set<std::string>{"SCHEDULE.BBS"};
    }
    TempDir dir;
    std::unique_ptr<FatVolume> volume;
    std::string path = dir.path;
};

// The program on the day under strace, the calls traced failing as the
// injections say; faketime is preloaded into the program alone, so that
// strace counts the program's own calls.
RunResult RunInjected(const Bbs& bbs, const std::string& traced, const std::vector<std::string>& injections)
{
    TempDir scratch;
    std::vector<std::string> argv{"/usr/bin/strace", "-f", "-qq", "-o", scratch.path + "/trace", "-e",
                                  "trace=" + traced};
    for (const std::string& injection : injections)
        argv.insert(argv.end(), {"-e", "inject=" + injection});
    argv.insert(argv.end(), {"-E", "LD_PRELOAD=" + FaketimeLibrary(), "-E", "FAKETIME=" + Day + " 12:00:00",
                             VelktagBinary, "/Z1"});
    RunResult run = RunProgram(argv, bbs.env());
    EXPECT_NE(ReadBytes(scratch.path + "/trace").find("(INJECTED)"), std::string::npos) << "never injected";
    return run;
}

// The file a clean run leaves of the schedule, on the day or today.
std::string Tagged(const std::string& schedule, bool onTheDay)
{
    Bbs bbs(schedule);
    RunResult run = onTheDay ? RunVelktagOn(Day, {"/Z1"}, bbs.env()) : RunVelktag({"/Z1"}, bbs.env());
    if (!run.out.ends_with(Completed))
        throw std::runtime_error("the clean run failed: " + run.out + run.err);
    return ReadBytes(bbs.file());
}

// The names in the directory that start so.
std::vector<std::string> NamesStarting(const std::string& directory, const std::string& start)
{
    std::vector<std::string> names;
    for (const std::string& name : Entries(directory))
        if (name.rfind(start, 0) == 0)
            names.push_back(name);
    return names;
}

TEST(RunAfterExchange, AFailureOnceTheNewFileIsInPlaceSaysWhatItLeft)
{
    const std::string newWords = "the file is the new one, its tag written";
    const std::string keptWords = "the file is kept as it was";
    const std::string tornWords = "may be part old, part new";
    // The new content cut at the old length: the cut back went through,
    // the old bytes did not.
    enum class Left { Old, New, NewCutShort };
    struct Case {
        const char* what;
        bool hardLink;
        std::string traced;
        std::vector<std::string> injections;
        Left left;
        std::string words;       // on standard error
        std::string notWords;    // never on standard error
        const char* besidePrefix;  // a file left beside the schedule file, or none
        bool besideIsOld;          // that file holds the old content
    } cases[] = {
        // The new file's sync, then the directory's.
        {"the directory's sync fails after the exchange", false, "fsync", {"fsync:error=EIO:when=2"}, Left::New,
         newWords, keptWords, nullptr, false},
        {"the old file cannot be removed: it goes back", false, "unlinkat", {"unlinkat:error=EIO:when=1"}, Left::Old,
         keptWords, newWords, nullptr, false},
        {"the old file can be neither removed nor put back", false, "unlinkat,renameat2",
         {"unlinkat:error=EIO:when=1", "renameat2:error=EIO:when=2"}, Left::New,
         "stays beside the new one as .SCHEDULE.BBS.velktag-", keptWords, ".SCHEDULE.BBS.velktag-", true},
        // In place: the journal's sync and its directory's, then the
        // file's; the one write of the content goes through, no old byte
        // can go back after it, and the journal stays for the next run.
        {"in place, the sync fails and the old bytes cannot go back", true, "fsync,pwrite64",
         {"fsync:error=EIO:when=3", "pwrite64:error=EIO:when=2+"}, Left::NewCutShort, tornWords, keptWords,
         ".SCHEDULE.BBS.velktag-journal", false},
    };
    std::string tagged = Tagged(Schedule, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bbs bbs(Schedule, c.hardLink);
        RunResult run = RunInjected(bbs, c.traced, c.injections);
        std::string left = c.left == Left::Old ? Schedule : c.left == Left::New ? tagged
                                                                               : tagged.substr(0, Schedule.size());
        EXPECT_EQ(ReadBytes(bbs.file()), left);
        EXPECT_NE(run.out.find("~VELK Zone 1/919"), std::string::npos) << "the report is shown";
        EXPECT_TRUE(run.out.ends_with("\r\nAborting with error 57\r\n")) << run.out;
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(c.notWords), std::string::npos) << run.err;
        std::set<std::string> expected = bbs.plain(c.hardLink);
        if (c.besidePrefix != nullptr) {
            std::vector<std::string> beside = NamesStarting(bbs.path, c.besidePrefix);
            ASSERT_EQ(beside.size(), 1u) << c.besidePrefix;
            expected.insert(beside[0]);
            if (c.besideIsOld) {
                EXPECT_EQ(ReadBytes(bbs.path + "/" + beside[0]), Schedule);
                EXPECT_NE(run.err.find(beside[0]), std::string::npos) << "the old file is named";
            }
        }
        EXPECT_EQ(Entries(bbs.path), expected);
        // The next run finds what the words said: the tag there, and
        // nothing of this run's left in the way but a file it named.
        RunResult next = RunVelktagOn(Day, {"/Z1"}, bbs.env());
        EXPECT_EQ(ReadBytes(bbs.file()), tagged) << next.out << next.err;
        EXPECT_EQ(Entries(bbs.path).count(".SCHEDULE.BBS.velktag-journal"), 0u);
    }
}

// A file of nearly 16 MiB (NUL bytes, which the reader drops, in a comment
// line) is kept as read, whole or, short of memory, by its identity, and
// the check after the exchange looks at all of it: under an address-space
// limit raised step by step, every run is tagged or fails with the old
// file kept, and nothing is ever left beside the file.
TEST(RunAfterExchange, NoMemoryAfterTheExchangeIsNeeded)
{
#if !VELKTAG_STATIC_RUNTIME
    GTEST_SKIP() << "a sanitized build maps more address space than any limit here leaves";
#endif
    std::string schedule = Schedule + "; " + std::string(16'000'000, '\0') + "\r\n";
    Bbs reference(schedule);
    RunResult normal = RunVelktag({"/Z1"}, reference.env());
    ASSERT_TRUE(normal.out.ends_with(Completed)) << normal.out << normal.err;
    std::string tagged = ReadBytes(reference.file());

    int taggedRuns = 0;
    for (long limit = 2L << 20; limit <= (64L << 20); limit += 1L << 20) {
        SCOPED_TRACE(limit);
        Bbs bbs(schedule);
        RunResult run = RunProgram({"/usr/bin/prlimit", "--as=" + std::to_string(limit), VelktagBinary, "/Z1"},
                                   bbs.env());
        if (run.status == 127 && run.out.empty())
            continue;  // the loader could not map the program
        std::string file = ReadBytes(bbs.file());
        EXPECT_EQ(Entries(bbs.path), std::set<std::string>{"SCHEDULE.BBS"});
        if (run.out.ends_with(Completed)) {
            EXPECT_EQ(file, tagged);
            EXPECT_EQ(run.status, 0);
            ++taggedRuns;
            continue;
        }
        // Without memory for the reserve, the fixed report and status 0.
        bool noReserve = run.out == "\r\nAborting with error 14\r\n" && run.status == 0;
        EXPECT_TRUE(noReserve || run.status == 2) << run.out;
        EXPECT_TRUE(run.out.ends_with("Aborting with error 14\r\n") || run.out.ends_with("Aborting with error 7\r\n"))
            << run.out;
        EXPECT_TRUE(file == schedule) << "the file was changed: " << run.err;
    }
    EXPECT_GT(taggedRuns, 0);
}

// The README's recipes for scripts, as written there: its lines that
// start so.
std::string ReadmeRecipe(const std::string& start)
{
    std::istringstream block(ReadmeBlockStarting("flock /srv/bbs sh -c"));
    for (std::string line; std::getline(block, line);)
        if (line.rfind(start, 0) == 0)
            return line;
    throw std::runtime_error("the README has no recipe " + start);
}

// The recipe with the README's /srv/bbs standing for the BBS directory.
std::string InDirectory(std::string line, const std::string& directory)
{
    for (size_t at; (at = line.find("/srv/bbs")) != std::string::npos;)
        line.replace(at, 8, directory);
    return line;
}

// The advice to a program, in a program: the lock (fcntl, as lockf takes
// it), then whether the name still holds the file locked; if not, again.
const std::string ProgramWriter = R"(
import fcntl, os, sys
path = sys.argv[1]
while True:
    f = open(path, 'ab')
    fcntl.lockf(f, fcntl.LOCK_EX)
    held, named = os.fstat(f.fileno()), os.stat(path)
    if (held.st_dev, held.st_ino) == (named.st_dev, named.st_ino):
        break
    f.close()
f.write(b'EVENT=MAIL\r\n')
f.close()
)";
const std::string ProgramReader = R"(
import fcntl, os, sys
path = sys.argv[1]
while True:
    f = open(path, 'rb')
    fcntl.lockf(f, fcntl.LOCK_SH)
    held, named = os.fstat(f.fileno()), os.stat(path)
    if (held.st_dev, held.st_ino) == (named.st_dev, named.st_ino):
        break
    f.close()
sys.stdout.buffer.write(f.read())
)";

// Whether some process waits for a lock on the file of that inode
// (/proc/locks shows a waiter with "->", then the kind, "ADVISORY", the
// mode, the process and "MAJOR:MINOR:INODE").
bool SomeoneWaitsOn(ino_t inode)
{
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        size_t arrow = line.find("-> ");
        if (arrow == std::string::npos)
            continue;
        std::istringstream words(line.substr(arrow + 3));
        std::string kind, advisory, mode, pid, place;
        words >> kind >> advisory >> mode >> pid >> place;
        if (place.substr(place.rfind(':') + 1) == std::to_string(inode))
            return true;
    }
    return false;
}

// A schedule whose first NAME= line is long: the tagged file is shorter,
// so an in-place write has a moment where the new bytes stand before the
// old tail.
const std::string TwoNames = "NAME=" + std::string(200, 'L') + "\r\nNAME=My BBS\r\n" + Settings;
const std::string Line = "EVENT=MAIL\r\n";

// The inode a client's lock waits on: the directory's or the file's.
ino_t InodeOf(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        throw std::runtime_error("cannot stat " + path);
    return info.st_ino;
}

// Waits up to five seconds for some process to wait on the inode.
bool SomeoneComesToWaitOn(ino_t inode)
{
    for (int tries = 0; tries < 500; ++tries) {
        if (SomeoneWaitsOn(inode))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Another program on the file, what it does and which lock it waits on.
struct Client {
    const char* what;
    bool reader;
    std::vector<std::string> args;  // the file's path as "FILE", the README's /srv/bbs for the BBS directory
    bool locksDirectory;
    std::vector<std::string> In(const std::string& directory, const std::string& file) const
    {
        std::vector<std::string> made;
        for (const std::string& arg : args)
            made.push_back(arg == "FILE" ? file : InDirectory(arg, directory));
        return made;
    }
};

std::vector<Client> TheReadmesClients()
{
    return {
        {"the README's shell writer", false, {"/bin/sh", "-c", ReadmeRecipe("flock /srv/bbs sh -c")}, true},
        {"the README's shell reader", true, {"/bin/sh", "-c", ReadmeRecipe("flock -s /srv/bbs ")}, true},
    };
}

// The README's recipes and a program that locks the file and checks it,
// each while the run is stopped: it waits, then writes its line into, or
// reads whole, the file the run left. A shell script that locks the file
// alone and opens the name again is safe against the run alone.
TEST(OtherPrograms, TheReadmesAdviceLosesNoLineAndReadsNoHalfFile)
{
    std::vector<Client> clients = TheReadmesClients();
    clients.insert(clients.end(), {
        {"a program that writes after its lock and a look at the name", false,
         {"/usr/bin/python3", "-c", ProgramWriter, "FILE"}, false},
        {"a program that reads after its lock and a look at the name", true,
         {"/usr/bin/python3", "-c", ProgramReader, "FILE"}, false},
        {"a shell writer that locks the file alone", false,
         {"/bin/sh", "-c", "flock /srv/bbs/SCHEDULE.BBS sh -c 'printf \"EVENT=MAIL\\r\\n\" >> /srv/bbs/SCHEDULE.BBS'"},
         false},
        {"a shell reader that locks the file alone", true, {"/usr/bin/flock", "-s", "FILE", "cat", "FILE"}, false},
    });
    struct Stop {
        const char* what;
        bool hardLink;
        const char* call;
        int when;
        std::string traced;
        std::vector<std::string> injections;
        bool runFails;   // with 57, the old file put back
        bool fat;        // on FAT: the part beyond the old end written first, through a descriptor closed after
    } stops[] = {
        // The new file synced, the exchange next.
        {"before the exchange", false, "fsync", 1, "fsync", {}, false, false},
        // Just after the exchange; the old file then cannot be removed, so
        // it goes back and the new one is removed.
        {"after the exchange, the old file put back", false, "renameat2", 1, "renameat2,unlinkat",
         {"unlinkat:error=EIO:when=1"}, true, false},
        // In place: the new bytes written over the old, the cut next.
        {"in the middle of the in-place write", true, "pwrite64", 1, "pwrite64", {}, false, false},
        // On FAT the file grows first; the descriptor that grew it is
        // closed before the rest is written, and the locks stay.
        {"on FAT, once the rest is written after the growth", false, "pwrite64", 2, "pwrite64", {}, false, true},
    };
    // The stopped runs go by the real clock. A growing file on FAT.
    for (const Stop& stop : stops) {
        std::string schedule = stop.fat ? Schedule : TwoNames;
        std::string tagged = Tagged(schedule, false);
        for (const Client& client : clients) {
            // fusefat refuses a write that starts at the very end of a
            // file: nothing appends there, only readers are asked.
            if (stop.fat && !client.reader)
                continue;
            SCOPED_TRACE(std::string(client.what) + ", the run stopped " + stop.what);
            Bbs bbs(schedule, stop.hardLink, stop.fat);
            std::vector<std::string> args = client.In(bbs.path, bbs.file());
            PausedRun run(bbs.env(), stop.call, stop.when, stop.traced, stop.injections);
            ASSERT_GT(run.program, 0) << "the run never stopped";
            TempDir scratch;
            int out = open((scratch.path + "/out").c_str(), O_RDWR | O_CREAT, 0600);
            int none = open("/dev/null", O_RDWR);
            pid_t other = StartProgram(args, {"PATH=/usr/bin:/bin"}, none, out, none);
            if (other < 0)
                FAIL() << "cannot start the other program";
            // It locks the directory, or opens the name, which holds this
            // file while the run is stopped.
            EXPECT_TRUE(SomeoneComesToWaitOn(InodeOf(client.locksDirectory ? bbs.path : bbs.file())))
                << "the other program does not wait for the run";
            std::string output = run.Continue();
            EXPECT_EQ(WaitForChild(other), 0);
            std::string read = ReadFromStart(out);
            close(out);
            close(none);

            std::string before = stop.runFails ? schedule : tagged;
            EXPECT_TRUE(output.ends_with(stop.runFails ? "Aborting with error 57\r\n" : Completed)) << output;
            if (client.reader) {
                EXPECT_EQ(read, before) << "the reader saw the file as the run left it, whole";
                EXPECT_EQ(ReadFromVolume(bbs.file()), before);
            } else {
                EXPECT_EQ(ReadFromVolume(bbs.file()), before + Line) << "the writer's line is kept";
            }
            EXPECT_EQ(Entries(bbs.path), bbs.plain(stop.hardLink));
        }
    }
}

// The README's recipes in twos: the first waits for the run and comes to
// the file once the run is done, where strace stops it, its lock held; the
// second, started then, waits for the first, even on the rename way, where
// the first's wait began on a file the exchange took away. Neither loses a
// line nor reads half a file.
TEST(OtherPrograms, TheReadmesRecipesWaitForEachOtherAfterTheRun)
{
    std::vector<Client> readme = TheReadmesClients();
    const Client& writer = readme[0];
    const Client& reader = readme[1];
    struct Pair {
        const Client& first;
        const Client& second;
    } pairs[] = {{reader, writer}, {writer, reader}, {writer, writer}};
    struct Stop {
        const char* what;
        bool hardLink;
        const char* call;
        std::string traced;
        std::vector<std::string> injections;
        bool runFails;  // with 57, the old file put back
    } stops[] = {
        {"before the exchange", false, "fsync", "fsync", {}, false},
        {"after the exchange, the old file put back", false, "renameat2", "renameat2,unlinkat",
         {"unlinkat:error=EIO:when=1"}, true},
        {"in the middle of the in-place write", true, "pwrite64", "pwrite64", {}, false},
    };
    std::string tagged = Tagged(TwoNames, false);
    for (const Stop& stop : stops) {
        for (const Pair& pair : pairs) {
            SCOPED_TRACE(std::string(pair.first.what) + ", then " + pair.second.what + ", the run stopped " +
                         stop.what);
            Bbs bbs(TwoNames, stop.hardLink);
            PausedRun run(bbs.env(), stop.call, 1, stop.traced, stop.injections);
            ASSERT_GT(run.program, 0) << "the run never stopped";
            PausedRun first(pair.first.In(bbs.path, bbs.file()), {"PATH=/usr/bin:/bin"},
                            {"-P", bbs.file(), "-e", "trace=openat", "-e", "inject=openat:signal=SIGSTOP:when=1"});
            EXPECT_TRUE(SomeoneComesToWaitOn(InodeOf(bbs.path))) << "the first does not wait for the run";
            std::string output = run.Continue();
            ASSERT_TRUE(first.WaitForStop()) << "the first never came to the file";

            TempDir scratch;
            int out = open((scratch.path + "/out").c_str(), O_RDWR | O_CREAT, 0600);
            int none = open("/dev/null", O_RDWR);
            pid_t second = StartProgram(pair.second.In(bbs.path, bbs.file()), {"PATH=/usr/bin:/bin"}, none, out, none);
            ASSERT_GT(second, 0) << "cannot start the second";
            EXPECT_TRUE(SomeoneComesToWaitOn(InodeOf(bbs.path))) << "the second does not wait for the first";
            std::string firstRead = first.Continue();
            EXPECT_EQ(first.status, 0);
            EXPECT_EQ(WaitForChild(second), 0);
            std::string secondRead = ReadFromStart(out);
            close(out);
            close(none);

            std::string before = stop.runFails ? TwoNames : tagged;
            EXPECT_TRUE(output.ends_with(stop.runFails ? "Aborting with error 57\r\n" : Completed)) << output;
            // What each found: the file as the run left it, then as the first left it.
            std::string afterFirst = pair.first.reader ? before : before + Line;
            std::string after = pair.second.reader ? afterFirst : afterFirst + Line;
            EXPECT_EQ(pair.first.reader ? firstRead : afterFirst, afterFirst) << "the first reader read it whole";
            EXPECT_EQ(pair.second.reader ? secondRead : after, after) << "the second reader read it whole";
            EXPECT_EQ(ReadBytes(bbs.file()), after) << "every writer's line is kept";
            EXPECT_EQ(Entries(bbs.path), bbs.plain(stop.hardLink));
        }
    }
}

// A run that starts while a README recipe holds the directory's lock fails
// with 70 and writes nothing; the recipe then does its work on the file.
TEST(OtherPrograms, ARunWhileARecipeHoldsTheDirectoryWritesNothing)
{
    for (const Client& client : TheReadmesClients()) {
        SCOPED_TRACE(client.what);
        Bbs bbs(Schedule);
        PausedRun holder(client.In(bbs.path, bbs.file()), {"PATH=/usr/bin:/bin"},
                         {"-P", bbs.file(), "-e", "trace=openat", "-e", "inject=openat:signal=SIGSTOP:when=1"});
        ASSERT_TRUE(holder.WaitForStop()) << "the recipe never came to the file";
        RunResult run = RunVelktag({"/Z1"}, bbs.env());
        EXPECT_EQ(run.out, "\r\nAborting with error 70\r\n");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(ReadBytes(bbs.file()), Schedule);
        EXPECT_EQ(Entries(bbs.path), bbs.plain(false));
        std::string read = holder.Continue();
        EXPECT_EQ(holder.status, 0);
        EXPECT_EQ(client.reader ? read : ReadBytes(bbs.file()), client.reader ? Schedule : Schedule + Line);
    }
}

}  // namespace
