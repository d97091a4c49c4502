// A mail-bag search that fails is reported, never taken for the end of the
// list: the real binary, with the failure injected by strace at the open of
// the BBS directory or in mid-list, and in a directory that another user may
// enter and write but not list. Each run stops before anything of the tag
// is shown, and the file stays as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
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

TEST(SearchFailures, AFailureOfTheBbsDirectoryIsReportedBeforeTheTag)
{
    TempDir root;
    std::string bbs = MakeLargeBbs(root);
    std::set<std::string> entries = Entries(bbs);
    struct Case {
        const char* what;
        std::vector<std::string> strace;  // what is traced and what is injected
        int number;
    } cases[] = {
        // Only the search opens the directory itself before the write-back.
        {"EACCES at the open", {"-P", bbs, "-e", "trace=openat", "-e", "inject=openat:error=EACCES:when=1"}, 75},
        {"EMFILE at the open", {"-P", bbs, "-e", "trace=openat", "-e", "inject=openat:error=EMFILE:when=1"}, 53},
        {"ENOMEM at the open", {"-P", bbs, "-e", "trace=openat", "-e", "inject=openat:error=ENOMEM:when=1"}, 7},
        {"EIO at the open", {"-P", bbs, "-e", "trace=openat", "-e", "inject=openat:error=EIO:when=1"}, 57},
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
        EXPECT_NE(ReadBytes(root.path + "/trace").find("(INJECTED)"), std::string::npos) << c.what;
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
