// The real program at the edges of what it is handed: standard handles
// that are closed, input that never ends, a tag that would make a line too
// long to read back, and too little memory. Each ends through the failure
// report or a refusal, with the file as it was, or as a normal run.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string Schedule = "NAME=My BBS\r\nNET=123\r\nNODE=45\r\nCITY=Raleigh\r\nAREA=919\r\n";
const std::string TooLong = "\a" "current tag line is too long, it must be less than 142 characters.\r\n";

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The NAME= line of a schedule file, without its line end.
std::string NameLine(const std::string& schedule)
{
    size_t start = schedule.find("NAME=");
    return start == std::string::npos ? "" : schedule.substr(start, schedule.find('\r', start) - start);
}

// The run under strace, with standard handles closed by the shell as the
// operator's would close them; the trace holds every open and its answer.
RunResult RunClosed(const BbsDirectory& bbs, const std::string& closings, const std::string& trace)
{
    std::string command = "exec /usr/bin/strace -qq -y -o \"$1\" -e trace=open,openat \"$0\" /Z1 " + closings;
    std::vector<std::string> env = bbs.env();
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    return RunProgram({"/bin/sh", "-c", command, VelktagBinary, trace}, env);
}

// The descriptors that files of the BBS directory were opened on (strace
// -y names each descriptor's file).
std::vector<int> DescriptorsOpenedIn(const std::string& trace, const std::string& directory)
{
    std::vector<int> fds;
    std::istringstream lines(ReadBytes(trace));
    const std::regex answer(R"(= (\d+)(<[^>]*>)?$)");
    std::smatch match;
    for (std::string line; std::getline(lines, line);)
        if (line.find(directory) != std::string::npos && std::regex_search(line, match, answer))
            fds.push_back(std::stoi(match[1]));
    return fds;
}

// Closed standard handles are opened again on /dev/null first: the
// schedule file is never descriptor 0, 1 or 2, so nothing printed, the
// failure report included, can reach it.
TEST(RunLimits, ClosedStandardHandlesNeverReceiveTheScheduleFile)
{
    std::string fiftyOneLines;
    for (int line = 0; line < 51; ++line)
        fiftyOneLines += "; line\r\n";
    struct Case {
        std::string closings;
        std::string schedule;
        bool tagged;
    };
    const Case cases[] = {
        {">&-", Schedule, true},
        {"<&- >&- 2>&-", Schedule, true},
        {">&- 2>&-", Schedule + fiftyOneLines, false},  // fails with 9 while the file is open
        {"<&-", Schedule, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closings);
        BbsDirectory bbs(c.schedule);
        TempDir scratch;
        RunResult run = RunClosed(bbs, c.closings, scratch.path + "/trace");
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<int> fds = DescriptorsOpenedIn(scratch.path + "/trace", bbs.dir.path);
        EXPECT_FALSE(fds.empty()) << ReadBytes(scratch.path + "/trace");
        for (int fd : fds)
            EXPECT_GE(fd, 3) << ReadBytes(scratch.path + "/trace");
        std::string written = ReadBytes(bbs.file());
        EXPECT_EQ(written.find("Aborting"), std::string::npos);
        if (c.tagged)
            EXPECT_EQ(NameLine(written).find("NAME=My BBS "), 0u) << written;
        else
            EXPECT_EQ(written, c.schedule);
    }
}

// How far reading goes: 16 MiB, NULs counted.
constexpr off_t ReadBound = 16 * 1024 * 1024;

// The largest file the rules take (50 lines of 32,766 bytes), its last
// line padded with NULs to the bound, is read and tagged; one byte more
// fails as a line too long does, with the file untouched.
TEST(RunLimitsBothHosts, ReadingEndsAtABoundThatEveryAcceptedFileKeepsTo)
{
    std::string content = Schedule;
    for (int line = 5; line < 49; ++line)
        content += std::string(32766, line % 2 ? ';' : '-') + "\r\n";
    content += std::string(32766, '=');
    for (off_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        std::string bytes = content;
        bytes.resize(static_cast<size_t>(ReadBound + extra), '\0');
        BbsDirectory bbs(bytes);
        RunResult run = RunVelktag({"/Z1"}, bbs.env());
        EXPECT_EQ(run.status, 0);
        if (extra == 0) {
            EXPECT_TRUE(EndsWith(run.out, "Exiting successfully.\r\n")) << run.out.substr(0, 400);
            std::string written = ReadBytes(bbs.file());
            EXPECT_EQ(written.size(), content.size() + 2 + NameLine(written).size() - NameLine(content).size());
        } else {
            EXPECT_EQ(run.out, "\r\nAborting with error 5\r\n");
            EXPECT_EQ(ReadBytes(bbs.file()), bytes);
        }
    }
}

// A file that would keep a run reading for years: a sparse one as large
// as the file system allows, and a link to the program's own page map,
// which reads as NULs for its unmapped start. Both end, in seconds.
TEST(RunLimitsBothHosts, EndlessInputEndsWithTheLineLengthFailure)
{
    BbsDirectory sparse(Schedule);
    int fd = open(sparse.file().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    off_t size = off_t(1) << 60;
    while (size > ReadBound && ftruncate(fd, size) != 0)
        size >>= 1;
    close(fd);
    ASSERT_GT(size, ReadBound);

    BbsDirectory pageMap;
    ASSERT_EQ(symlink("/proc/self/pagemap", pageMap.file().c_str()), 0);

    for (const BbsDirectory* bbs : {&sparse, &pageMap}) {
        std::vector<std::string> env = bbs->env();
        RunResult run = RunProgram({"/usr/bin/timeout", "60", VelktagBinary, "/Z1"}, env);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "\r\nAborting with error 5\r\n");
    }
    struct stat info;
    ASSERT_EQ(stat(sparse.file().c_str(), &info), 0);
    EXPECT_EQ(info.st_size, size);
    std::string start(Schedule.size(), '\0');
    std::ifstream(sparse.file(), std::ios::binary).read(start.data(), static_cast<std::streamsize>(start.size()));
    EXPECT_EQ(start, Schedule);
}

// The tag makes the NAME= line longer; one that the next run could not
// read back is refused like a name too long, with nothing written. At the
// longest line that can be read back the next run finds the tag.
TEST(RunLimitsBothHosts, ATaggedLineTooLongToReadBackIsRefused)
{
    auto withCity = [](size_t length) {
        return "NAME=My BBS\r\nNET=123\r\nNODE=45\r\nCITY=" + std::string(length, 'c') + "\r\nAREA=919\r\n";
    };
    BbsDirectory probe(withCity(1));
    ASSERT_TRUE(EndsWith(RunVelktag({"/Z1"}, probe.env()).out, "Exiting successfully.\r\n"));
    size_t fitting = 1 + 32766 - NameLine(ReadBytes(probe.file())).size();

    BbsDirectory longest(withCity(fitting));
    RunResult run = RunVelktag({"/Z1"}, longest.env());
    EXPECT_TRUE(EndsWith(run.out, "Exiting successfully.\r\n"));
    EXPECT_EQ(NameLine(ReadBytes(longest.file())).size(), 32766u);
    run = RunVelktag({"/Z1"}, longest.env());
    EXPECT_NE(run.out.find("~VELK line is already present"), std::string::npos) << run.out.substr(0, 200);

    BbsDirectory tooLong(withCity(fitting + 1));
    run = RunVelktag({"/Z1"}, tooLong.env());
    EXPECT_TRUE(EndsWith(run.out, TooLong)) << run.out.substr(0, 200);
    EXPECT_EQ(ReadBytes(tooLong.file()), withCity(fitting + 1));
}

// Under an address-space limit raised step by step from where the program
// cannot even be loaded to where it runs through, every run ends through
// the failure report or runs through, never by an abort; the file is as
// it was or tagged as without the limit. The long argument makes the
// command line one of the allocations that fail.
TEST(RunLimits, NoMemoryAnywhereEndsThroughTheFailureReport)
{
#if !VELKTAG_STATIC_RUNTIME
    GTEST_SKIP() << "a sanitized build maps more address space than any limit here leaves";
#endif
    BbsDirectory reference(Schedule);
    std::string argument = "/Z1" + std::string(100000, 'x');
    RunResult normal = RunVelktag({argument}, reference.env());
    ASSERT_TRUE(EndsWith(normal.out, "Exiting successfully.\r\n"));
    std::string tagged = ReadBytes(reference.file());

    int reports = 0;
    int throughRuns = 0;
    bool ran = false;  // some run has said anything: the loader has loaded it
    for (long limit = 1 << 20; limit < (64 << 20) && throughRuns < 3; limit += 16 << 10) {
        SCOPED_TRACE(limit);
        BbsDirectory bbs(Schedule);
        RunResult run = RunProgram({"/usr/bin/prlimit", "--as=" + std::to_string(limit), VelktagBinary, argument},
                                   bbs.env());
        std::string file = ReadBytes(bbs.file());
        EXPECT_TRUE(file == Schedule || file == tagged);
        EXPECT_EQ(run.err.find("terminate"), std::string::npos) << run.err;
        if (run.status == 127 && run.out.empty()) {
            // The loader itself could not map the program, its C library
            // or its thread's storage.
            EXPECT_TRUE(run.err.find("error while loading shared libraries") != std::string::npos ||
                        run.err.find("cannot allocate TLS data structures") != std::string::npos)
                << run.err;
            continue;
        }
        // Lower still, the loader's own first page cannot be mapped, and it
        // ends by SIGSEGV before the program runs, saying nothing.
        if (!ran && run.status == 128 + SIGSEGV && run.out.empty() && run.err.empty())
            continue;
        ran = true;
        EXPECT_EQ(run.status, 0) << run.err;
        if (run.out == normal.out && file == tagged) {
            ++throughRuns;
        } else {
            throughRuns = 0;
            EXPECT_TRUE(EndsWith(run.out, "Aborting with error 14\r\n")) << run.out;
            EXPECT_EQ(file, Schedule);
            ++reports;
        }
    }
    EXPECT_EQ(throughRuns, 3);
    EXPECT_GT(reports, 0);
}

}  // namespace
