// The help words on the real binary: the usage or the version, with nothing
// read or written; every other command line runs as it always has.
#include <gtest/gtest.h>

#include <sstream>

#include "test_support.h"

namespace {

// The run traced: every system call, with the paths behind its handles.
struct TracedRun {
    RunResult run;
    std::string calls;

    // Whether a call names the path or a handle open on it.
    bool Touches(const std::string& path) const
    {
        return calls.find('"' + path) != std::string::npos || calls.find('<' + path) != std::string::npos;
    }
};

TracedRun TraceRun(const BbsDirectory& bbs, const std::vector<std::string>& args)
{
    TempDir traces;
    std::string trace = traces.path + "/trace";
    std::vector<std::string> argv{"/usr/bin/strace", "-f", "-qq", "-y", "-o", trace, VelktagBinary};
    argv.insert(argv.end(), args.begin(), args.end());
    // Leak checking of a sanitized build cannot work under a tracer.
    RunResult run = RunProgram(argv, {"QXPATH=" + bbs.dir.path, "ASAN_OPTIONS=detect_leaks=0"});
    return {run, ReadBytes(trace)};
}

TEST(HelpWords, EachWordShowsTheUsageAndTouchesNothing)
{
    std::string first;
    for (const char* word : {"--help", "-h", "/?"}) {
        SCOPED_TRACE(word);
        BbsDirectory bbs(Schedule);
        TracedRun traced = TraceRun(bbs, {word});
        const std::string& usage = traced.run.out;
        EXPECT_EQ(traced.run.status, 0);
        EXPECT_EQ(usage.rfind("Usage: velktag /Zzone\n", 0), 0u) << usage;
        for (const char* item : {"QXPATH", "QXDRIVE_X", "SCHEDULE.BBS", ".J", ".E", ".B", "man velktag"})
            EXPECT_NE(usage.find(item), std::string::npos) << item;
        EXPECT_EQ(usage.find('\r'), std::string::npos);
        std::istringstream lines(usage);
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(line.size(), 79u) << line;
        if (first.empty())
            first = usage;
        EXPECT_EQ(usage, first);

        // Nothing of the BBS directory is looked at, only the usage written.
        EXPECT_FALSE(traced.Touches(bbs.dir.path)) << traced.calls;
        EXPECT_EQ(ReadBytes(bbs.file()), Schedule);
    }
}

TEST(HelpWords, VersionShowsTheProgramsNameAndVersion)
{
    BbsDirectory bbs(Schedule);
    TracedRun traced = TraceRun(bbs, {"--version"});
    EXPECT_EQ(traced.run.status, 0);
    EXPECT_EQ(traced.run.out, "velktag " VELKTAG_VERSION "\n");
    EXPECT_FALSE(traced.Touches(bbs.dir.path)) << traced.calls;
}

// A help word is the whole command line or nothing: anything else is the
// run's, which ends after its empty line when the line is not /Z.
TEST(HelpWordsBothHosts, OtherCommandLinesRunAsBefore)
{
    const std::vector<std::string> lines[] = {
        {"--help", "x"}, {"-h", "-h"}, {"--help", ""}, {"", "--help"}, {" /?"}, {"/?x"},
        {"--HELP"},      {"-H"},       {"-help"},      {"--version", "x"}, {"-V"}, {"--ver"},
    };
    for (const auto& args : lines) {
        BbsDirectory bbs(Schedule);
        RunResult run = RunVelktag(args, {"QXPATH=" + bbs.dir.path});
        EXPECT_EQ(run.out, "\r\n") << "[" << args[0] << "] and " << args.size() - 1 << " more";
        EXPECT_EQ(ReadBytes(bbs.file()), Schedule);
    }
    BbsDirectory bbs(Schedule);
    RunResult run = RunVelktag({"/Z1", "--help"}, {"QXPATH=" + bbs.dir.path});
    EXPECT_NE(run.out.find("Exiting successfully.\r\n"), std::string::npos) << run.out;
}

}  // namespace
