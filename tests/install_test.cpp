// What an operator installs: the man page, the files that `cmake --install`
// and the Debian package put in place, and how the shipped binary is linked.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "run/failure.h"
#include "test_support.h"

namespace {

const std::string SourceDir = VELKTAG_SOURCE_DIR;
const std::string BuildDir = VELKTAG_BUILD_DIR;
const std::string ManPage = SourceDir + "/man/velktag.1";
const std::vector<std::string> ToolEnv{"PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8", "HOME=/tmp"};

std::vector<std::string> WithEnv(std::vector<std::string> env, const std::vector<std::string>& more)
{
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

// The page as `man` shows it, one line per paragraph, so that a message is
// never split by the line filling.
RunResult RenderManPage(const std::string& page)
{
    return RunProgram({"/usr/bin/man", "--warnings", "-l", page}, WithEnv(ToolEnv, {"MANWIDTH=1000"}));
}

bool IsExecutableFile(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) != 0;
}

// A successful run of a binary on a fresh BBS directory, by its output.
void ExpectSuccessfulRun(const std::string& binary)
{
    TempDir bbs;
    WriteBytes(bbs.path + "/SCHEDULE.BBS", "NET=123\r\nNODE=45\r\nNAME=My BBS\r\nCITY=Raleigh\r\nAREA=919\r\n");
    RunResult run = RunProgram({binary, "/Z1"}, {"QXPATH=" + bbs.path});
    EXPECT_NE(run.out.find("Exiting successfully.\r\n"), std::string::npos) << binary << ":\n" << run.out;
}

TEST(ManPage, RendersWithoutWarningsInTheUsualSections)
{
    RunResult groff = RunProgram({"/usr/bin/groff", "-man", "-ww", "-z", ManPage}, ToolEnv);
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.err, "");

    RunResult man = RunProgram({"/usr/bin/man", "--warnings", "-l", ManPage}, WithEnv(ToolEnv, {"MANWIDTH=80"}));
    EXPECT_EQ(man.status, 0);
    EXPECT_EQ(man.err, "");
    for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "FILES", "EXIT STATUS",
                                "EXAMPLES", "DIAGNOSTICS"})
        EXPECT_TRUE(std::regex_search(man.out, std::regex(std::string("\n") + heading + "\n"))) << heading;
    for (const char* item : {"QXPATH", "QXDRIVE_X", "SCHEDULE.BBS", "MBAG???.COM", ".SCHEDULE.BBS.velktag-XXXXXX",
                             "Always 0"})
        EXPECT_NE(man.out.find(item), std::string::npos) << item;
}

// Every number the program can report must be explained under its own
// message, and every message the run prints must be there word for word.
TEST(ManPage, DiagnosticsListEveryErrorNumberAndMessage)
{
    RunResult man = RenderManPage(ManPage);
    ASSERT_EQ(man.status, 0) << man.err;
    int listed = 0;
    for (int number = 1; number <= 255; ++number) {
        std::string message = ErrorMessage(static_cast<int16_t>(number));
        if (message == "Unprintable error")
            continue;
        ++listed;
        std::string literal = std::regex_replace(message, std::regex(R"([.^$|()\[\]{}*+?\\/])"), "\\$&");
        std::regex entry("\n +" + std::to_string(number) + " +" + literal);
        EXPECT_TRUE(std::regex_search(man.out, entry)) << number << " " << message;
    }
    EXPECT_GT(listed, 0);
    for (const char* text :
         {"QX Path must be SET.  (EX: SET QXPATH=D:\\QX)",
          "~VELK line is already present, please make a fresh copy of your SCHEDULE file    back onto SCHEDULE.BBS.",
          "current tag line is too long, it must be less than 142 characters.", "Exiting successfully.",
          "Aborting with error N", "Hit any key to return to system", "Unprintable error"})
        EXPECT_NE(man.out.find(text), std::string::npos) << text;
}

TEST(Install, PutsTheBinaryAndTheManPageUnderThePrefix)
{
    TempDir dest;
    RunResult install = RunProgram({VELKTAG_CMAKE, "--install", BuildDir, "--prefix", "/usr"},
                                   WithEnv(ToolEnv, {"DESTDIR=" + dest.path}));
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    std::string binary = dest.path + "/usr/bin/velktag";
    std::string page = dest.path + "/usr/share/man/man1/velktag.1";
    ASSERT_TRUE(IsExecutableFile(binary));
    EXPECT_EQ(ReadBytes(page), ReadBytes(ManPage));
    ExpectSuccessfulRun(binary);

    // `man velktag` finds the installed page by its name.
    RunResult found = RunProgram({"/usr/bin/man", "-w", "velktag"},
                                 WithEnv(ToolEnv, {"MANPATH=" + dest.path + "/usr/share/man"}));
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, page + "\n");
    RunResult shown = RunProgram({"/usr/bin/man", "velktag"},
                                 WithEnv(ToolEnv, {"MANPATH=" + dest.path + "/usr/share/man", "MANWIDTH=80"}));
    EXPECT_NE(shown.out.find("velktag - append a network tag"), std::string::npos) << shown.err;
}

TEST(Install, DebianPackageHoldsTheBinaryAndTheManPage)
{
    TempDir out;
    RunResult cpack = RunProgram({VELKTAG_CPACK, "-G", "DEB", "-B", out.path, "--config",
                                  BuildDir + "/CPackConfig.cmake"},
                                 ToolEnv);
    ASSERT_EQ(cpack.status, 0) << cpack.out << cpack.err;
    std::string deb;
    for (const auto& entry : std::filesystem::directory_iterator(out.path))
        if (entry.path().extension() == ".deb")
            deb = entry.path();
    ASSERT_NE(deb, "") << cpack.out;

    RunResult contents = RunProgram({"/usr/bin/dpkg-deb", "-c", deb}, ToolEnv);
    ASSERT_EQ(contents.status, 0) << contents.err;
    EXPECT_TRUE(std::regex_search(contents.out, std::regex("-rwxr-xr-x .* \\./usr/bin/velktag\n")))
        << contents.out;
    EXPECT_TRUE(std::regex_search(contents.out, std::regex("-rw-r--r-- .* \\./usr/share/man/man1/velktag\\.1\n")))
        << contents.out;

    struct Field {
        const char* name;
        const char* pattern;
    };
    const Field fields[] = {
        {"Package", "^velktag\n$"},
        {"Section", "^utils\n$"},
        {"Maintainer", "^.+ <.+@.+>\n$"},
        {"Description", "^append a network tag"},
        {"Depends", "libc6"},
    };
    for (const Field& field : fields) {
        RunResult value = RunProgram({"/usr/bin/dpkg-deb", "-f", deb, field.name}, ToolEnv);
        EXPECT_TRUE(std::regex_search(value.out, std::regex(field.pattern))) << field.name << ": " << value.out;
    }

    TempDir unpacked;
    RunResult extract = RunProgram({"/usr/bin/dpkg-deb", "-x", deb, unpacked.path}, ToolEnv);
    ASSERT_EQ(extract.status, 0) << extract.err;
    ExpectSuccessfulRun(unpacked.path + "/usr/bin/velktag");
}

#if VELKTAG_STATIC_RUNTIME
// The C++ runtime is inside the binary and the C library is shared, so that
// LD_PRELOAD tools still reach the calls the program makes.
TEST(ShippedBinary, CarriesItsCxxRuntimeAndKeepsTheCLibraryShared)
{
    RunResult dynamic = RunProgram({"/usr/bin/readelf", "-d", VelktagBinary}, ToolEnv);
    ASSERT_EQ(dynamic.status, 0) << dynamic.err;
    EXPECT_NE(dynamic.out.find("Shared library: [libc.so.6]"), std::string::npos) << dynamic.out;
    EXPECT_EQ(dynamic.out.find("libstdc++"), std::string::npos) << dynamic.out;
    EXPECT_EQ(dynamic.out.find("libgcc_s"), std::string::npos) << dynamic.out;

    TempDir bbs;
    WriteBytes(bbs.path + "/SCHEDULE.BBS", "NET=123\r\nNODE=45\r\nNAME=My BBS\r\nCITY=Raleigh\r\nAREA=919\r\n");
    RunResult run = RunVelktagOn("1990-10-05", {"/Z1"}, {"QXPATH=" + bbs.path});
    EXPECT_NE(run.out.find("123/45  -  Raleigh  -  10/05/1990\r\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(".J90278 .E1373 "), std::string::npos) << run.out;
}
#endif

}  // namespace
