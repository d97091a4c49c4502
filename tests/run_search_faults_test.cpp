// A mail-bag search that fails is reported, never taken for the end of the
// list: the real binary, with the failure injected by strace at the open of
// the BBS directory or in mid-list, and in a directory that another user may
// enter and write but not list. Each run stops before anything of the tag
// is shown, and the file stays as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// A BBS directory whose listing takes several reads: 3,000 files with the
// eight mail bags among them.
std::string MakeLargeBbs(const TempDir& root)
{
    std::string bbs = root.path + "/bbs";
    mkdir(bbs.c_str(), 0755);
    WriteBytes(bbs + "/SCHEDULE.BBS", Schedule);
    for (int i = 0; i < 3000; ++i) {
        WriteBytes(bbs + "/msg" + std::to_string(10000 + i) + ".txt", "");
        if (i % 375 == 0)
            WriteBytes(bbs + "/MBAG00" + std::to_string(1 + i / 375) + ".COM", "bag");
    }
    return bbs;
}

std::set<std::string> Entries(const std::string& directory)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.insert(entry.path().filename());
    return names;
}

std::string Failure(int number)
{
    return "\r\nAborting with error " + std::to_string(number) + "\r\n";
}

// The occurrence of the search's open of the BBS directory among the
// openat calls that strace -P shows of it: the first open of the directory
// itself after the file's, which the directory's lock comes before.
std::string SearchOpenOf(const std::string& bbs, const std::string& trace)
{
    RunProgram({"/usr/bin/strace", "-qq", "-o", trace, "-P", bbs, "-e", "trace=openat", VelktagBinary, "/Z1"},
               {"QXPATH=" + bbs});
    WriteBytes(bbs + "/SCHEDULE.BBS", Schedule);
    std::istringstream lines(ReadBytes(trace));
    bool fileOpened = false;
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        ++count;
        fileOpened = fileOpened || line.find("\"SCHEDULE.BBS\"") != std::string::npos;
        if (fileOpened && line.find("\".\"") != std::string::npos && line.find("O_DIRECTORY") != std::string::npos)
            return std::to_string(count);
    }
    throw std::runtime_error("the search never opened " + bbs);
}

TEST(SearchFailures, AFailureOfTheBbsDirectoryIsReportedBeforeTheTag)
{
    TempDir root;
    std::string bbs = MakeLargeBbs(root);
    std::set<std::string> entries = Entries(bbs);
    std::string open = SearchOpenOf(bbs, root.path + "/trace");
    struct Case {
        const char* what;
        std::vector<std::string> strace;  // what is traced and what is injected
        int number;
    } cases[] = {
        {"EACCES at the open", {"-P", bbs, "-e", "trace=openat", "-e", "inject=openat:error=EACCES:when=" + open}, 75},
        {"EMFILE at the open", {"-P", bbs, "-e", "trace=openat", "-e", "inject=openat:error=EMFILE:when=" + open}, 53},
        {"ENOMEM at the open", {"-P", bbs, "-e", "trace=openat", "-e", "inject=openat:error=ENOMEM:when=" + open}, 7},
        {"EIO at the open", {"-P", bbs, "-e", "trace=openat", "-e", "inject=openat:error=EIO:when=" + open}, 57},
        // The search alone reads a directory: every name is spelt as the host has it.
        {"ENOMEM at the second read", {"-e", "trace=getdents64", "-e", "inject=getdents64:error=ENOMEM:when=2"}, 75},
        {"EACCES at the third read", {"-e", "trace=getdents64", "-e", "inject=getdents64:error=EACCES:when=3"}, 75},
        {"EMFILE at the second read", {"-e", "trace=getdents64", "-e", "inject=getdents64:error=EMFILE:when=2"}, 75},
        {"EIO at the second read", {"-e", "trace=getdents64", "-e", "inject=getdents64:error=EIO:when=2"}, 57},
    };
    for (const Case& c : cases) {
        WriteBytes(bbs + "/SCHEDULE.BBS", Schedule);
        std::vector<std::string> argv{"/usr/bin/strace", "-qq", "-o", root.path + "/trace"};
        argv.insert(argv.end(), c.strace.begin(), c.strace.end());
        argv.insert(argv.end(), {VelktagBinary, "/Z1"});
        RunResult run = RunProgram(argv, {"QXPATH=" + bbs});
        std::string trace = ReadBytes(root.path + "/trace");
        size_t injected = trace.find("(INJECTED)");
        ASSERT_NE(injected, std::string::npos) << c.what;
        std::string call = trace.substr(trace.rfind('\n', injected) + 1, injected - trace.rfind('\n', injected));
        EXPECT_TRUE(call.starts_with("getdents64") || call.find("\".\", O_RDONLY") != std::string::npos) << call;
        EXPECT_EQ(run.out, Failure(c.number)) << c.what;
        EXPECT_EQ(ReadBytes(bbs + "/SCHEDULE.BBS"), Schedule) << c.what;
        EXPECT_EQ(Entries(bbs), entries) << c.what;
    }
}

// Mode 0333: another user may enter the directory, read and replace the
// file in it, but not list it. The list cannot be made, so nothing is
// written.
TEST(SearchFailures, ADirectoryThatCannotBeListedIsReported)
{
    TempDir root;
    ASSERT_EQ(chmod(root.path.c_str(), 0755), 0);
    std::string bbs = root.path + "/bbs";
    mkdir(bbs.c_str(), 0755);
    WriteBytes(bbs + "/SCHEDULE.BBS", Schedule);
    WriteBytes(bbs + "/MBAG001.COM", "bag");
    ASSERT_EQ(chmod((bbs + "/SCHEDULE.BBS").c_str(), 0666), 0);
    ASSERT_EQ(chmod(bbs.c_str(), 0333), 0);
    RunResult run = RunProgram(
        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", VelktagBinary, "/Z1"},
        {"QXPATH=" + bbs});
    ASSERT_EQ(chmod(bbs.c_str(), 0755), 0);
    EXPECT_EQ(run.out, Failure(75)) << run.err;
    EXPECT_EQ(ReadBytes(bbs + "/SCHEDULE.BBS"), Schedule);
    EXPECT_EQ(Entries(bbs), (std::set<std::string>{"SCHEDULE.BBS", "MBAG001.COM"}));
}

}  // namespace
