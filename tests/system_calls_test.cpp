// What a successful run asks of the host, traced with strace: the schedule
// file in 512-byte blocks and no look at the disk that the run does not need.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "test_support.h"

namespace {

struct TracedRun {
    RunResult run;
    std::vector<std::string> calls;  // one per line, the process id left out
};

// Runs velktag /Z1 under strace with the BBS directory as C:\BBS on a drive
// of its own, so that every name exists as given.
TracedRun TraceRun(const TempDir& drive, const std::vector<std::string>& extraEnv = {})
{
    std::string trace = drive.path + "/trace";
    std::vector<std::string> env{"QXDRIVE_C=" + drive.path, "QXPATH=C:\\BBS"};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    TracedRun traced;
    traced.run = RunProgram({"/usr/bin/strace", "-f", "-qq", "-y", "-s", "0", "-o", trace, VelktagBinary, "/Z1"}, env);
    std::istringstream lines(ReadBytes(trace));
    for (std::string line; std::getline(lines, line);)
        traced.calls.push_back(std::regex_replace(line, std::regex("^\\d+ +"), ""));
    return traced;
}

// The sizes asked for by the calls of one kind on the schedule file.
std::vector<int> TransferSizes(const std::vector<std::string>& calls, const std::string& call)
{
    // The size: the last argument, or of a pwrite64 the one before its offset.
    std::regex pattern(call + "\\(\\d+<[^>]*SCHEDULE\\.BBS[^>]*>, .*?, (\\d+)(, \\d+)?\\) += ");
    std::vector<int> sizes;
    std::smatch match;
    for (const std::string& c : calls)
        if (std::regex_search(c, match, pattern))
            sizes.push_back(std::stoi(match[1]));
    return sizes;
}

std::string MakeBbs(const TempDir& drive, const std::string& schedule, const std::string& directory = "BBS",
                    const std::string& file = "SCHEDULE.BBS")
{
    std::string bbs = drive.path + "/" + directory;
    mkdir(bbs.c_str(), 0755);
    WriteBytes(bbs + "/" + file, schedule);
    WriteBytes(bbs + "/MBAG001.COM", "");
    return bbs;
}

// The host paths looked at, by name or by a name in a directory held, in
// the order of the calls.
std::vector<std::string> PathsLookedAt(const std::vector<std::string>& calls)
{
    std::regex byPath("^(?:newfstatat|statx|lstat|stat)\\(AT_FDCWD<[^>]*>, \"([^\"]*)\"");
    std::regex inDirectory("^(?:newfstatat|statx)\\(\\d+<([^>]*)>, \"([^\"]+)\"");
    std::vector<std::string> paths;
    std::smatch match;
    for (const std::string& c : calls) {
        if (std::regex_search(c, match, byPath))
            paths.push_back(match[1]);
        else if (std::regex_search(c, match, inDirectory))
            paths.push_back(std::string(match[1]) + "/" + std::string(match[2]));
    }
    return paths;
}

// How often each directory was opened to be read: by its path (opendir),
// or through a descriptor of a directory held (fdopendir, which asks the
// descriptor's flags).
std::map<std::string, int> DirectoriesRead(const std::vector<std::string>& calls)
{
    std::regex byPath("^openat\\(AT_FDCWD<[^>]*>, \"([^\"]*)\", O_RDONLY\\|O_NONBLOCK\\|O_CLOEXEC\\|O_DIRECTORY\\)");
    std::regex byDescriptor("^fcntl\\(\\d+<([^>]*)>, F_GETFL\\)");
    std::map<std::string, int> read;
    std::smatch match;
    for (const std::string& c : calls)
        if (std::regex_search(c, match, byPath) || std::regex_search(c, match, byDescriptor))
            ++read[match[1]];
    return read;
}

std::string Joined(const std::vector<std::string>& calls)
{
    std::string all;
    for (const auto& c : calls)
        all += c + "\n";
    return all;
}

// A 50-line file of about 1,600 bytes: read in blocks of 512, and written
// whole, at the close, by one call.
TEST(SystemCalls, ScheduleFileIsReadInBlocksAndWrittenWhole)
{
    std::string schedule = "NET=123\r\nNODE=45\r\nNAME=My BBS\r\nCITY=Raleigh\r\nAREA=919\r\n";
    for (int i = 0; i < 45; ++i)
        schedule += "EVENT" + std::to_string(10 + i) + "=03:00 MAIL ROUTE ALL\r\n";
    TempDir drive;
    std::string bbs = MakeBbs(drive, schedule);
    TracedRun traced = TraceRun(drive);
    ASSERT_NE(traced.run.out.find("Exiting successfully."), std::string::npos) << traced.run.out;
    size_t written = ReadBytes(bbs + "/SCHEDULE.BBS").size();

    std::vector<int> reads = TransferSizes(traced.calls, "read");
    ASSERT_GE(reads.size(), (schedule.size() + 511) / 512) << Joined(traced.calls);
    for (int size : reads)
        EXPECT_EQ(size, 512);

    EXPECT_EQ(TransferSizes(traced.calls, "write"), std::vector<int>{}) << Joined(traced.calls);
    EXPECT_EQ(TransferSizes(traced.calls, "pwrite64"), std::vector<int>{static_cast<int>(written)})
        << Joined(traced.calls);
}

// The names the run uses exist as given, so the only directory it reads is
// the BBS directory, once, for the mail bags; and the time zone is looked
// at once however often the date is read.
TEST(SystemCalls, NoDirectoryScanAndOneLookAtTheZone)
{
    TempDir drive;
    std::string bbs = MakeBbs(drive, Schedule);
    TracedRun traced = TraceRun(drive);
    ASSERT_NE(traced.run.out.find(".B001 "), std::string::npos) << traced.run.out;

    std::set<std::string> read;
    std::regex directoryRead("^getdents64\\(\\d+<([^>]*)>");
    int zoneLooks = 0;
    std::smatch match;
    for (const std::string& c : traced.calls) {
        if (std::regex_search(c, match, directoryRead))
            read.insert(match[1]);
        if (c.find("\"/etc/localtime\"") != std::string::npos)
            ++zoneLooks;
    }
    EXPECT_EQ(read, std::set<std::string>{bbs}) << Joined(traced.calls);
    EXPECT_LE(zoneLooks, 1) << Joined(traced.calls);
}

// The directories a walk from the root opened, part by part, in order (an
// O_PATH handle of each, opened as a directory relative to the one before).
std::vector<std::string> DirectoriesWalked(const std::vector<std::string>& calls)
{
    std::regex part("^openat\\(\\d+<([^>]*)>, \"([^\"]+)\", O_RDONLY\\|O_NOCTTY\\|O_NOFOLLOW\\|O_CLOEXEC\\|O_PATH\\|O_DIRECTORY\\) = \\d+<[^>]*>$");
    std::vector<std::string> walked;
    std::smatch match;
    for (const std::string& c : calls)
        if (std::regex_search(c, match, part) && match[2] != "SCHEDULE.BBS")
            walked.push_back(std::string(match[1]) + (match[1] == "/" ? "" : "/") + std::string(match[2]));
    return walked;
}

// Every name found as spelt costs one call: each directory on the way to
// the BBS directory, walked once from the root, then relative to it the
// file to read, the mail bag found there, the file to write. The rest are
// no lookups: the test for a file system that ignores case, the look just
// before the exchange that the file is still the one read, and the look
// just after it at what came out.
TEST(SystemCalls, OneCallPerNameFoundAsSpelt)
{
    TempDir drive;
    std::string bbs = MakeBbs(drive, Schedule);
    TracedRun traced = TraceRun(drive);
    ASSERT_NE(traced.run.out.find("Exiting successfully."), std::string::npos) << traced.run.out;
    std::vector<std::string> walked;
    for (std::string at = bbs; at != "/"; at = at.substr(0, std::max<size_t>(at.rfind('/'), 1)))
        walked.insert(walked.begin(), at);
    EXPECT_EQ(DirectoriesWalked(traced.calls), walked) << Joined(traced.calls);
    std::vector<std::string> paths = PathsLookedAt(traced.calls);
    ASSERT_EQ(paths.size(), 6u) << Joined(traced.calls);
    EXPECT_EQ(paths.back().rfind(bbs + "/.SCHEDULE.BBS.velktag-", 0), 0u) << paths.back();
    paths.pop_back();
    std::vector<std::string> expected{bbs + "/SCHEDULE.BBS", bbs + "/MBAG001.COM", bbs + "/SCHEDULE.BBS",
                                      bbs + "/schedule.bbs", bbs + "/SCHEDULE.BBS"};
    EXPECT_EQ(paths, expected) << Joined(traced.calls);
}

// A directory part the host spells otherwise costs one read of its parent,
// once: the BBS directory is held from then on. A file the host spells
// otherwise costs one read of the BBS directory at each of the run's three
// lookups in it (the file to read, the search, the file to write).
TEST(SystemCalls, ANameSpeltOtherwiseCostsOneReadOfItsDirectoryPerLookUp)
{
    struct Case {
        const char* what;
        const char* directory;
        const char* file;
        std::map<std::string, int> reads;  // below the drive root; "" the root itself
    } cases[] = {
        {"the directory", "bbs", "SCHEDULE.BBS", {{"", 1}, {"/bbs", 1}}},
        {"the file", "BBS", "Schedule.bbs", {{"/BBS", 3}}},
    };
    for (const Case& c : cases) {
        TempDir drive;
        MakeBbs(drive, Schedule, c.directory, c.file);
        TracedRun traced = TraceRun(drive);
        ASSERT_NE(traced.run.out.find(".B001 "), std::string::npos) << c.what << traced.run.out;
        ASSERT_NE(traced.run.out.find("Exiting successfully."), std::string::npos) << c.what << traced.run.out;
        std::map<std::string, int> expected;
        for (const auto& [below, times] : c.reads)
            expected[drive.path + below] = times;
        EXPECT_EQ(DirectoriesRead(traced.calls), expected) << c.what << "\n" << Joined(traced.calls);
    }
}

}  // namespace
