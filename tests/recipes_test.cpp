// The facts of the schedule file that the README and the man page state,
// and their recipes, run as written on real files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "test_support.h"

namespace {

const std::string LineEndFix =
    R"(t=$(mktemp) && sed 's/\r*$/\r/' SCHEDULE.BBS > "$t" && cat "$t" > SCHEDULE.BBS; rm -f "$t")";
const std::vector<std::string> MasterCopyRecipe{
    "cat /srv/bbs/SCHEDULE.MST > /srv/bbs/SCHEDULE.BBS",
    "QXPATH=/srv/bbs velktag /Z1",
};

// Runs shell lines in the BBS directory, /srv/bbs standing for it and the
// built velktag first on the PATH.
RunResult Shell(const BbsDirectory& bbs, std::string lines)
{
    for (size_t at; (at = lines.find("/srv/bbs")) != std::string::npos;)
        lines.replace(at, 8, bbs.dir.path);
    std::string programs = VelktagBinary.substr(0, VelktagBinary.rfind('/'));
    return RunProgram({"/bin/sh", "-c", "cd \"$0\" && " + lines, bbs.dir.path},
                      {"PATH=" + programs + ":/usr/bin:/bin", "TZ=UTC"});
}

TEST(RecipesBothHosts, TheDocumentsHoldThemAsTheyAreRunHere)
{
    std::string readme = ReadBytes(std::string(VELKTAG_SOURCE_DIR) + "/README.md");
    RunResult man = RunProgram({"/usr/bin/man", "-l", std::string(VELKTAG_SOURCE_DIR) + "/man/velktag.1"},
                               {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "MANWIDTH=1000"});
    ASSERT_EQ(man.status, 0) << man.err;
    std::vector<std::string> recipes = MasterCopyRecipe;
    recipes.push_back(LineEndFix);
    for (const std::string& line : recipes) {
        EXPECT_NE(readme.find("    " + line + "\n"), std::string::npos) << line;
        EXPECT_NE(man.out.find(line), std::string::npos) << line;
    }
}

// Only a CR ends a line: a file with LF alone is one line, whose one
// setting does not complete the five, and the run ends silently.
TEST(RecipesBothHosts, AFileWithLinuxLineEndsIsOneLineAndTheRunEndsSilently)
{
    BbsDirectory bbs;
    std::string schedule = "NET=123\nNODE=45\nNAME=My BBS\nCITY=Raleigh\nAREA=919\n";
    WriteBytes(bbs.file(), schedule);
    RunResult run = RunVelktag({"/Z1"}, {"QXPATH=" + bbs.dir.path});
    EXPECT_EQ(run.out, "\r\n");
    EXPECT_EQ(ReadBytes(bbs.file()), schedule);
}

// The fix ends every line with CR LF, leaves the lines that had it alone
// and writes into the same file: its other name still shares it.
TEST(RecipesBothHosts, TheLineEndFixMendsTheFileInPlace)
{
    BbsDirectory bbs;
    WriteBytes(bbs.file(), "NET=123\r\nNODE=45\nNAME=My BBS\nCITY=Raleigh\r\nAREA=919");
    chmod(bbs.file().c_str(), 0640);
    std::string link = bbs.dir.path + "/SCHEDULE.LNK";
    ASSERT_EQ(::link(bbs.file().c_str(), link.c_str()), 0);
    struct stat before {};
    stat(bbs.file().c_str(), &before);

    RunResult fix = Shell(bbs, LineEndFix);
    EXPECT_EQ(fix.status, 0) << fix.err;
    EXPECT_EQ(ReadBytes(bbs.file()), "NET=123\r\nNODE=45\r\nNAME=My BBS\r\nCITY=Raleigh\r\nAREA=919\r");
    struct stat after {};
    stat(bbs.file().c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode & 07777, 0640u);

    RunResult run = RunVelktag({"/Z1"}, {"QXPATH=" + bbs.dir.path});
    EXPECT_NE(run.out.find("Exiting successfully.\r\n"), std::string::npos) << run.out;
}

// An LF inside a line stays part of it: the name appended with echo keeps
// its LF, and the tag stands after it; printf with CR LF gives a plain line.
TEST(RecipesBothHosts, ANameAppendedWithEchoGetsItsTagOnALineOfItsOwn)
{
    struct Case {
        const char* append;
        std::string nameLine;
    };
    const Case cases[] = {
        {"echo 'NAME=My BBS' >> SCHEDULE.BBS", "NAME=My BBS\n" + std::string(61 - 7, ' ')},
        {"printf 'NAME=My BBS\\r\\n' >> SCHEDULE.BBS", "NAME=My BBS" + std::string(61 - 6, ' ')},
    };
    for (const Case& c : cases) {
        BbsDirectory bbs;
        WriteBytes(bbs.file(), Settings);
        ASSERT_EQ(Shell(bbs, c.append).status, 0);
        RunVelktagOn(Day, {"/Z1"}, {"QXPATH=" + bbs.dir.path});
        EXPECT_EQ(ReadBytes(bbs.file()),
                  Settings + c.nameLine + "~VELK Zone 1/919 - .J91074 .E1534 .B \xAERaleigh\xAF\r\n")
            << c.append;
    }
}

// Copying the untagged master over the file before each run makes every
// run a tagging one; the master stays untagged.
TEST(RecipesBothHosts, TheMasterCopyRecipeTagsOnEveryRun)
{
    BbsDirectory bbs;
    std::string master = "NAME=My BBS\r\n" + Settings;
    WriteBytes(bbs.dir.path + "/SCHEDULE.MST", master);
    WriteBytes(bbs.file(), master);
    std::string recipe = MasterCopyRecipe[0] + "\n" + MasterCopyRecipe[1];
    for (int run = 0; run < 2; ++run) {
        RunResult result = Shell(bbs, recipe);
        EXPECT_NE(result.out.find("Exiting successfully.\r\n"), std::string::npos) << run << ": " << result.out;
        EXPECT_NE(ReadBytes(bbs.file()).find("~VELK Zone 1/919"), std::string::npos);
    }
    EXPECT_EQ(ReadBytes(bbs.dir.path + "/SCHEDULE.MST"), master);
}

}  // namespace
