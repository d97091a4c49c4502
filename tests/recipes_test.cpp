// The facts of the schedule file that the README and the man page state,
// and their recipes, run as written on real files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "readme_text.h"
#include "test_support.h"

namespace {

const std::string LineEndFix =
    R"(t=$(mktemp) && sed 's/\r*$/\r/' SCHEDULE.BBS > "$t" && cat "$t" > SCHEDULE.BBS && rm "$t" || { rm -f "$t"; false; })";
const std::string MasterCopyRecipe = "QXPATH=/srv/bbs VELKTAG_MASTER=SCHEDULE.MST velktag /Z1";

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

// The README's command line that starts so, without its indent; empty
// when there is none.
std::string ReadmeCommand(const std::string& start)
{
    std::string readme = ReadBytes(std::string(VELKTAG_SOURCE_DIR) + "/README.md");
    size_t at = readme.find("\n    " + start);
    if (at == std::string::npos)
        return "";
    at += 5;
    return readme.substr(at, readme.find('\n', at) - at);
}

// The command of a crontab line: what follows its five time fields.
std::string CronCommand(const std::string& line)
{
    size_t at = 0;
    for (int field = 0; field < 5 && at != std::string::npos; ++field)
        at = line.find_first_not_of(' ', line.find(' ', at));
    return at == std::string::npos ? "" : line.substr(at);
}

TEST(RecipesBothHosts, TheDocumentsHoldThemAsTheyAreRunHere)
{
    std::string readme = ReadBytes(std::string(VELKTAG_SOURCE_DIR) + "/README.md");
    RunResult man = RunProgram({"/usr/bin/man", "-l", std::string(VELKTAG_SOURCE_DIR) + "/man/velktag.1"},
                               {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "MANWIDTH=1000"});
    ASSERT_EQ(man.status, 0) << man.err;
    std::vector<std::string> recipes{MasterCopyRecipe, LineEndFix};
    recipes.push_back(ReadmeCommand("15 4 * * * "));
    std::string scripts = ReadmeBlockStarting("flock /srv/bbs sh -c");
    ASSERT_NE(scripts, "") << "the README's recipes for scripts";
    for (size_t at = 0, end; (end = scripts.find('\n', at)) != std::string::npos; at = end + 1)
        recipes.push_back(scripts.substr(at, end - at));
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

// The fix that the words on standard error give, taken from them and run
// in the directory they name, mends the file they name in place (the same
// file, its other name sharing it), and the next run tags with nothing to
// warn of. With a master, that file is the master, whatever the tagged
// file holds.
TEST(RecipesBothHosts, TheFixesOnStandardErrorMendTheFileInPlace)
{
    struct Case {
        const char* what;
        std::string lines;  // of the schedule file, or of the master
        std::string mended;
        bool master = false;
    };
    const std::string Lf = "NET=123\nNODE=45\nNAME=My BBS\nCITY=Raleigh\nAREA=919\n";
    const std::string Crlf = "NET=123\r\nNODE=45\r\nNAME=My BBS\r\nCITY=Raleigh\r\nAREA=919\r\n";
    const Case cases[] = {
        {"Linux line ends", Lf, Crlf},
        {"a byte-order mark before NAME=", "\xEF\xBB\xBFNAME=My BBS\r\n" + Settings, "NAME=My BBS\r\n" + Settings},
        {"Linux line ends in the master", Lf, Crlf, true},
        {"a byte-order mark before a comment in the master", "\xEF\xBB\xBF;\r\n" + Crlf, ";\r\n" + Crlf, true},
        {"a city in UTF-8 in the master", "NAME=My BBS\r\n" + Settings + "CITY=Montr\xC3\xA9" "al\r\n",
         "NAME=My BBS\r\n" + Settings + "CITY=Montr\x82" "al\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BbsDirectory bbs(c.master ? "NAME=My BBS ~VELK Zone 1/919 -\r\n" + Settings : c.lines);
        std::vector<std::string> env = bbs.env();
        std::string fixed = bbs.file();
        if (c.master) {
            fixed = bbs.dir.path + "/SCHEDULE.MST";
            WriteBytes(fixed, c.lines);
            env.push_back("VELKTAG_MASTER=SCHEDULE.MST");
        }
        std::string link = bbs.dir.path + "/SCHEDULE.LNK";
        ASSERT_EQ(::link(fixed.c_str(), link.c_str()), 0);
        RunResult told = RunVelktag({"/Z1"}, env);
        size_t at = told.err.find("t=$(mktemp)");
        if (ProgramIsWindows()) {
            EXPECT_EQ(at, std::string::npos) << "no shell line where cmd runs it: " << told.err;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << told.err;
        std::string fix = told.err.substr(at, told.err.find('\n', at) - at);

        RunResult mended = Shell(bbs, fix);
        EXPECT_EQ(mended.status, 0) << mended.err;
        EXPECT_EQ(ReadBytes(fixed), c.mended);
        EXPECT_EQ(ReadBytes(link), c.mended);
        RunResult run = RunVelktag({"/Z1"}, env);
        EXPECT_NE(run.out.find("Exiting successfully.\r\n"), std::string::npos) << run.out << run.err;
        EXPECT_EQ(run.err, "");
    }
}

// The fix that the README's troubleshooting row holding the words gives,
// quoted as `t=$(mktemp) ...`; empty when there is none.
std::string TroubleshootingFix(const std::string& words)
{
    std::string readme = SysopPart();
    size_t row = readme.find(words);
    size_t start = row == std::string::npos ? row : readme.find("`t=$(mktemp)", row);
    if (start == std::string::npos || start > readme.find('\n', row))
        return "";
    return readme.substr(start + 1, readme.find('`', start + 1) - start - 1);
}

// The fixes the troubleshooting rows give for the master, run as written in
// its directory: the master is mended in place (its other name shares it),
// and the nightly run then tags from it with nothing to warn of.
TEST(RecipesBothHosts, TheTroubleshootingFixesMendTheMasterInPlace)
{
    struct Case {
        const char* row;  // the words the row quotes
        std::string master;
        std::string mended;
    };
    const Case cases[] = {
        {"byte-order mark, so its first line", "\xEF\xBB\xBFNAME=My BBS\r\n" + Settings, "NAME=My BBS\r\n" + Settings},
        {"has Linux line ends", "NET=123\nNODE=45\nNAME=My BBS\nCITY=Raleigh\nAREA=919\n",
         "NET=123\r\nNODE=45\r\nNAME=My BBS\r\nCITY=Raleigh\r\nAREA=919\r\n"},
        {"value in FILE looks like UTF-8", "NAME=My BBS\r\nNET=123\r\nNODE=45\r\nCITY=Montr\xC3\xA9" "al\r\nAREA=919\r\n",
         "NAME=My BBS\r\nNET=123\r\nNODE=45\r\nCITY=Montr\x82" "al\r\nAREA=919\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        std::string fix = TroubleshootingFix(c.row);
        ASSERT_NE(fix.find("SCHEDULE.MST"), std::string::npos) << fix;
        BbsDirectory bbs("NAME=My BBS ~VELK Zone 1/919 -\r\n" + Settings);
        std::string master = bbs.dir.path + "/SCHEDULE.MST";
        WriteBytes(master, c.master);
        ASSERT_EQ(::link(master.c_str(), (bbs.dir.path + "/SCHEDULE.LNK").c_str()), 0);

        RunResult fixed = Shell(bbs, fix);
        EXPECT_EQ(fixed.status, 0) << fixed.err;
        EXPECT_EQ(ReadBytes(master), c.mended);
        EXPECT_EQ(ReadBytes(bbs.dir.path + "/SCHEDULE.LNK"), c.mended);
        RunResult run = Shell(bbs, MasterCopyRecipe);
        EXPECT_NE(run.out.find("Exiting successfully.\r\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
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

// The README's run with the master named, after its first run has tagged
// the file: every run tags afresh from the master, which stays untagged,
// and says nothing on standard error.
TEST(RecipesBothHosts, TheMasterCopyRecipeTagsOnEveryRun)
{
    std::string master = "NAME=My BBS\r\n" + Settings;
    BbsDirectory bbs(master);
    WriteBytes(bbs.dir.path + "/SCHEDULE.MST", master);
    ASSERT_NE(RunVelktag({"/Z1"}, bbs.env()).out.find("Exiting successfully.\r\n"), std::string::npos);
    std::string recipe = ReadmeBlockStarting("QXPATH=/srv/bbs VELKTAG_MASTER=SCHEDULE.MST velktag /Z1");
    ASSERT_EQ(recipe, MasterCopyRecipe + "\n");
    for (int run = 0; run < 2; ++run) {
        RunResult result = Shell(bbs, recipe);
        EXPECT_NE(result.out.find("Exiting successfully.\r\n"), std::string::npos) << run << ": " << result.out;
        EXPECT_EQ(result.err, "") << run;
        EXPECT_NE(ReadBytes(bbs.file()).find("~VELK Zone 1/919"), std::string::npos);
    }
    EXPECT_EQ(ReadBytes(bbs.dir.path + "/SCHEDULE.MST"), master);
}

}  // namespace

namespace {

const std::string Untagged = "NET=123\r\nNODE=45\r\nNAME=My BBS\r\nCITY=Raleigh\r\nAREA=919\r\n";

// The README's first run as written: the schedule made with printf has CR
// LF line ends, the master copy beside it, and the run tags the file with
// nothing on standard error.
TEST(RecipesBothHosts, TheReadmesFirstScheduleIsDosTextAndTags)
{
    std::string schedule = ReadmeCommand("printf 'NET=");
    std::string master = ReadmeCommand("cp /srv/bbs/SCHEDULE.BBS ");
    std::string run = ReadmeCommand("QXPATH=/srv/bbs velktag /Z1");
    ASSERT_NE(schedule, "");
    ASSERT_NE(master, "");
    ASSERT_NE(run, "");
    BbsDirectory bbs;
    RunResult made = Shell(bbs, schedule + "\n" + master);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(ReadBytes(bbs.file()), Untagged);
    EXPECT_EQ(ReadBytes(bbs.dir.path + "/SCHEDULE.MST"), Untagged);

    RunResult tagged = Shell(bbs, run);
    EXPECT_NE(tagged.out.find("Exiting successfully.\r\n"), std::string::npos) << tagged.out;
    EXPECT_EQ(tagged.err, "");
    EXPECT_NE(ReadBytes(bbs.file()).find("~VELK Zone 1/919"), std::string::npos);
}

// The crontab line as written, run as cron runs it (sh -c, HOME set): the
// report goes to the log, standard error (cron's mail) stays empty, every
// night tags afresh from the master; a master gone wrong is told on
// standard error, and its exit status says nothing was written.
TEST(RecipesBothHosts, TheCrontabLineLogsTheReportAndMailsOnlyTheWords)
{
    std::string line = ReadmeCommand("15 4 * * * ");
    ASSERT_NE(line, "");
    EXPECT_NE(ReadmeCommand("PATH=/usr/local/bin:/usr/bin:/bin"), "") << "the crontab's PATH";
    std::string command = CronCommand(line);
    ASSERT_NE(command.find("VELKTAG_EXIT_STATUS=1"), std::string::npos) << command;
    ASSERT_NE(command.find("VELKTAG_MASTER=SCHEDULE.MST"), std::string::npos) << command;
    BbsDirectory bbs(Untagged);
    WriteBytes(bbs.dir.path + "/SCHEDULE.MST", Untagged);
    TempDir home;
    std::string withHome = "HOME='" + home.path + "' && " + command;
    for (int night = 0; night < 2; ++night) {
        RunResult run = Shell(bbs, withHome);
        EXPECT_EQ(run.status, 0) << night;
        EXPECT_EQ(run.out, "") << night;
        EXPECT_EQ(run.err, "") << night;
        EXPECT_NE(ReadBytes(bbs.file()).find("~VELK Zone 1/919"), std::string::npos);
    }
    std::string log = ReadBytes(home.path + "/velktag.log");
    size_t first = log.find("Exiting successfully.\r\n");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("Exiting successfully.\r\n", first + 1), std::string::npos) << log;

    WriteBytes(bbs.dir.path + "/SCHEDULE.MST", "NET=123\nNODE=45\nNAME=My BBS\nCITY=Raleigh\nAREA=919\n");
    RunResult wrong = Shell(bbs, withHome);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err.find("SCHEDULE.MST has Linux line ends"), std::string::npos) << wrong.err;
}

// The systemd service's command and environment as written: one step,
// which tags a file already tagged afresh from its master and leaves
// standard error empty.
TEST(RecipesBothHosts, TheSystemdServiceRunsTheMasterCopyRecipe)
{
    std::string environment = ReadmeCommand("Environment=");
    std::string start = ReadmeCommand("ExecStart=/usr/bin/velktag ");
    ASSERT_NE(environment.find("VELKTAG_MASTER=SCHEDULE.MST"), std::string::npos) << environment;
    ASSERT_NE(start, "");
    EXPECT_EQ(ReadmeBlockStarting("# /etc/systemd/system/velktag.service").find("ExecStartPre="), std::string::npos)
        << "no step before the run";
    BbsDirectory bbs;
    WriteBytes(bbs.dir.path + "/SCHEDULE.MST", Untagged);
    WriteBytes(bbs.file(), "NAME=tagged ~VELK Zone 1/919 -\r\n");
    std::string program = "velktag" + start.substr(start.find(' '));
    RunResult run = Shell(bbs, environment.substr(environment.find('=') + 1) + " " + program);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Exiting successfully.\r\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
}

// The text of a line between two markers; empty when it has none.
std::string Between(const std::string& text, const std::string& from, const std::string& to)
{
    size_t at = text.find(from);
    if (at == std::string::npos)
        return "";
    at += from.size();
    return text.substr(at, text.find(to, at) - at);
}

// The fix a line gives, run as written: "in DIR: COMMAND" in that directory.
RunResult RunFixIn(const std::string& line)
{
    std::string dir = Between(line, ", in ", ": ");
    std::string fix = Between(line, dir + ": ", "\n");
    return RunProgram({"/bin/sh", "-c", "cd \"$0\" && " + fix, dir}, {"PATH=/usr/bin:/bin"});
}

// A file or directory the host spells otherwise than its DOS name is named
// as the host spells it, so the fix the line gives reaches it and the next
// run tags; a part that is not there keeps the spelling given.
TEST(Recipes, TheLinesNameEachPartAsTheHostSpellsItAndTheirFixesRun)
{
    struct Case {
        const char* what;
        const char* directory;  // below the drive's root, as the host spells it
        const char* file;
        std::string qxpath;  // {root} the drive's root
        bool master;         // the file is the master, with LF line ends; else a read-only SCHEDULE.BBS
    } cases[] = {
        {"a read-only schedule.bbs", "BBS", "schedule.bbs", "{root}/BBS", false},
        {"a directory bbs for D:\\BBS", "bbs", "Schedule.Bbs", "D:\\BBS", false},
        {"a master schedule.mst with LF ends", "a31f", "schedule.mst", "D:\\A31F", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir drive;
        std::string dir = drive.path + "/" + c.directory;
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        std::string path = dir + "/" + c.file;
        std::string qxpath = c.qxpath;
        if (qxpath.rfind("{root}", 0) == 0)
            qxpath = drive.path + qxpath.substr(6);
        std::vector<std::string> env{"QXPATH=" + qxpath, "QXDRIVE_D=" + drive.path};
        if (c.master) {
            WriteBytes(path, "NAME=My BBS\nNET=123\nNODE=45\nCITY=Raleigh\nAREA=919\n");
            env.push_back("VELKTAG_MASTER=SCHEDULE.MST");
        } else {
            WriteBytes(path, "NAME=My BBS\r\n" + Settings);
            chmod(path.c_str(), 0444);
        }
        RunResult told = RunVelktag({"/Z1"}, env);
        ASSERT_NE(told.err.find(" " + path + " "), std::string::npos) << told.err;
        RunResult fixed;
        if (c.master) {
            fixed = RunFixIn(told.err);
        } else {
            std::string target = Between(told.err, "chmod u+w ", " (on Windows");
            EXPECT_EQ(target, path);
            fixed = RunProgram({"/bin/chmod", "u+w", target}, {});
        }
        EXPECT_EQ(fixed.status, 0) << fixed.err;
        RunResult run = RunVelktag({"/Z1"}, env);
        EXPECT_NE(run.out.find("Exiting successfully.\r\n"), std::string::npos) << run.out << run.err;
        EXPECT_EQ(run.err, c.master ? "velktag: " + dir + "/SCHEDULE.BBS was not there; it was made from the master " +
                                          path + ", with its owner, group and mode\n"
                                    : "");
    }
}

// A fix that cannot do its work ends in a failure, so a script sees it,
// and leaves no file of its own behind.
TEST(Recipes, AFixThatFailsEndsInAFailure)
{
    BbsDirectory bbs("NAME=My BBS\n" + std::string("NET=123\nNODE=45\nCITY=Raleigh\nAREA=919\n"));
    RunResult told = RunVelktag({"/Z1"}, bbs.env());
    ASSERT_NE(told.err.find("t=$(mktemp)"), std::string::npos) << told.err;
    unlink(bbs.file().c_str());
    TempDir temporary;
    std::string dir = Between(told.err, ", in ", ": ");
    std::string fix = Between(told.err, dir + ": ", "\n");
    RunResult fixed = RunProgram({"/bin/sh", "-c", "cd \"$0\" && " + fix, dir},
                                 {"PATH=/usr/bin:/bin", "TMPDIR=" + temporary.path});
    EXPECT_NE(fixed.status, 0) << fix;
    EXPECT_EQ(Entries(temporary.path), std::set<std::string>{});
}

// The master the line makes from a tagged file, and the tag the line takes
// off a tagged master, give the tag the untagged original gives, byte for
// byte: the padding and the tag go, the CR stays.
TEST(Recipes, TheUntaggedMasterALineMakesTagsAsTheOriginalDid)
{
    const std::string Names[] = {"My BBS", "The Long Named Board Of The Raleigh Area Amateur Radio Club And Friends"};
    for (const std::string& name : Names) {
        for (bool tagged_master : {false, true}) {
            SCOPED_TRACE(name + (tagged_master ? ", a tagged master" : ", a tagged file"));
            std::string original = "; node\r\nNAME=" + name + "\r\n" + Settings;
            BbsDirectory bbs(original);
            std::vector<std::string> withMaster = bbs.env();
            withMaster.push_back("VELKTAG_MASTER=SCHEDULE.MST");
            ASSERT_NE(RunVelktagOn("1991-03-15", {"/Z1"}, bbs.env()).out.find("Exiting successfully."), std::string::npos);
            std::string tagged = ReadBytes(bbs.file());
            std::string master = bbs.dir.path + "/SCHEDULE.MST";
            if (tagged_master)
                WriteBytes(master, tagged);
            RunResult told = RunVelktagOn("1991-03-15", {"/Z1"}, tagged_master ? withMaster : bbs.env());
            RunResult fixed = RunFixIn(told.err);
            EXPECT_EQ(fixed.status, 0) << told.err << fixed.err;
            EXPECT_EQ(ReadBytes(master), original);
            WriteBytes(bbs.file(), "");
            RunResult run = RunVelktagOn("1991-03-15", {"/Z1"}, withMaster);
            EXPECT_EQ(ReadBytes(bbs.file()), tagged) << run.err;
            if (!tagged_master) {
                EXPECT_NE(RunFixIn(told.err).status, 0) << "a master there is never written over";
                EXPECT_EQ(ReadBytes(master), original);
            }
        }
    }
}

}  // namespace
