// The real binary on real BBS directories: standard output and the file,
// byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "test_support.h"

namespace {

const std::string Bell = "\a";
const std::string EndOfLine = "\r\n";
// The parentheses matter: in braces 69 would be taken as a character too, giving a string of two
// characters instead of 69.
const std::string Underline(69, '\xC4');
const std::string PathWarning = "QX Path must be SET.  (EX: SET QXPATH=D:\\QX)";
// The run of four blanks inside the text is part of what is compared.
const std::string TaggedWarning =
    "~VELK line is already present, please make a fresh copy of your SCHEDULE file    back onto SCHEDULE.BBS.";
const std::string TooLongWarning = "current tag line is too long, it must be less than 142 characters.";

// The block a run shows before it tries to write: banner, underline, summary, an empty line, the
// tag and another empty line. Callers put the line end that opens a run's output in front and the
// closing message behind, so a failure or refusal after the report can be told from one before it.
std::string Report(const std::string& summary, const std::string& tag)
{
    return ExpectedBanner + EndOfLine + Underline + EndOfLine + summary + EndOfLine + EndOfLine + tag + EndOfLine +
           EndOfLine;
}

// Builds the expected tag from parts that each test gives as literals. bags is the finished list,
// joined with "|"; when it is empty, .B is followed directly by the blank before \xAE. The year
// and day stamps are strings so that leading zeros, as in 00001, are kept.
std::string Tag(const std::string& zoneArea, const std::string& julian, const std::string& day,
                const std::string& bags, const std::string& city)
{
    return "~VELK Zone " + zoneArea + " - .J" + julian + " .E" + day + " .B" + bags + " \xAE" + city + "\xAF";
}

// Two kinds of refusal: most end with nothing but the opening line end, while a schedule that
// already carries the marker adds the bell and a warning. None of them shows the report, and the
// exit status is 0 all the same.
TEST(RunGatesBothHosts, EachRefusalShowsExactlyItsBytesAndLeavesTheFile)
{
    // Some rows hold a finer rule. Schedule has a filled name, so the row with an empty NAME=
    // added shows that the last one counts. In name=x~VELK y the marker follows the name without a
    // blank and the key is in lower case, and it is still found.
    struct Case {
        const char* what;
        std::string schedule;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {"no zone", Schedule, {}, EndOfLine},
        {"/Z alone", Schedule, {"/Z"}, EndOfLine},
        {"/X1", Schedule, {"/X1"}, EndOfLine},
        {"empty file", "", {"/Z1"}, EndOfLine},
        {"no name", Settings, {"/Z1"}, EndOfLine},
        {"last NAME= empty", Schedule + "NAME=\r\n", {"/Z1"}, EndOfLine},
        {"NET with a blank before =", "NAME=My BBS\r\nNET =123\r\nNODE=45\r\nCITY=R\r\nAREA=9\r\n", {"/Z1"}, EndOfLine},
        {"NETWORK= is no net", "NAME=My BBS\r\nNETWORK=5\r\nNODE=45\r\nCITY=R\r\nAREA=9\r\n", {"/Z1"}, EndOfLine},
        {"tagged", "NAME=My BBS  ~VELK Zone 1/919 -\r\n" + Settings, {"/Z1"},
         EndOfLine + Bell + TaggedWarning + EndOfLine},
        {"tagged, lower-case key", "name=x~VELK y\r\n" + Settings, {"/z1"}, EndOfLine + Bell + TaggedWarning + EndOfLine},
    };
    for (const auto& c : cases) {
        BbsDirectory bbs;
        WriteBytes(bbs.file(), c.schedule);
        RunResult run = RunVelktag(c.args, bbs.env());
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(ReadBytes(bbs.file()), c.schedule) << c.what;
    }
}

// Not set, set to nothing, and set under a lower-case name all count as missing: the variable's
// name is matched with its case. The warning comes before any file is looked for, so no BBS
// directory is needed.
TEST(RunGates, MissingDirectorySettingWarns)
{
    for (const auto& env : std::vector<std::vector<std::string>>{{}, {"QXPATH="}, {"qxpath=/tmp"}}) {
        RunResult run = RunVelktag({"/Z1"}, env);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, EndOfLine + Bell + PathWarning + EndOfLine);
    }
}

// All these failures happen before the report, so the number is the whole output after the opening
// line end. The parent directory holds a good schedule file, but no case names it: a missing or
// empty subdirectory must fail rather than fall back to the parent.
TEST(RunFailuresBothHosts, EachFailureEndsWithItsNumber)
{
    BbsDirectory bbs;
    WriteBytes(bbs.file(), Schedule);
    mkdir((bbs.dir.path + "/EMPTY").c_str(), 0755);
    // Together with the five lines of Schedule this makes 56, past the limit of 50.
    std::string fiftyOne;
    for (int i = 0; i < 51; ++i)
        fiftyOne += "LINE=" + std::to_string(i) + "\r\n";
    mkdir((bbs.dir.path + "/LONG").c_str(), 0755);
    WriteBytes(bbs.dir.path + "/LONG/SCHEDULE.BBS", Schedule + fiftyOne);
    // A path with an asterisk or a plus gives 64 although it does not exist either: the refusal of
    // the character goes before the missing directory's 76. Q: gives 68 because the environment
    // passed to the run maps no such drive.
    struct Case {
        const char* what;
        std::string qxpath;
        int number;
    } cases[] = {
        {"missing directory", bbs.dir.path + "/NOWHERE", 76},
        {"missing file", bbs.dir.path + "/EMPTY", 53},
        {"asterisk", bbs.dir.path + "/*", 64},
        {"plus", bbs.dir.path + "/A+B", 64},
        {"unmapped drive", "Q:\\BBS", 68},
        {"a .. above the root", "C:\\..\\BBS", 64},
        {"more than 50 lines", bbs.dir.path + "/LONG", 9},
    };
    for (const auto& c : cases) {
        RunResult run = RunVelktag({"/Z1"}, {"QXPATH=" + c.qxpath});
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(run.out, EndOfLine + "Aborting with error " + std::to_string(c.number) + EndOfLine) << c.what;
    }
    // LONG holds the one schedule file that a case reaches, so reading it once after the loop is
    // enough.
    EXPECT_EQ(ReadBytes(bbs.dir.path + "/LONG/SCHEDULE.BBS"), Schedule + fiftyOne);
}

// The lock is met while the schedule is being read, so error 70 stands alone without a report. The
// holder has to live until the run has ended, which is why it is a named object in the test's
// scope and not a temporary.
TEST(RunFailuresBothHosts, AFileLockedByAnotherProcessIsAPermissionFailure)
{
    BbsDirectory bbs;
    WriteBytes(bbs.file(), Schedule);
    LockHolder holder(bbs.file(), F_WRLCK);
    RunResult run = RunVelktag({"/Z1"}, bbs.env());
    EXPECT_EQ(run.out, EndOfLine + "Aborting with error 70" + EndOfLine);
    EXPECT_EQ(ReadBytes(bbs.file()), Schedule);
}

TEST(RunSuccessBothHosts, TheWholeJobOnAKnownDate)
{
    BbsDirectory bbs;
    // The first nine bytes of Settings, as many as NET=123 and its line end take, are left out
    // because that line is given here with blanks around it. The lower-case key, the empty line
    // and the second NAME= each test one rule of the rewriting.
    WriteBytes(bbs.file(), "  name=My BBS   \r\n\r\n  NET=123  \r\n" + Settings.substr(9) + "NAME=Other\r\n");
    WriteBytes(bbs.dir.path + "/MBAG001.COM", "x");
    RunResult run = RunVelktagOn(Day, {"/z1"}, bbs.env());
    std::string tag = Tag("1/919", "91074", "1534", "001", "Raleigh");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, EndOfLine + Report("123/45  -  Raleigh  -  3/15/1991", tag) + "Exiting successfully." + EndOfLine);
    // The last name wins: Other has 5 characters and gets 56 blanks to make 61.
    std::string name = "NAME=Other" + std::string(56, ' ') + tag + EndOfLine;
    // Both NAME= lines become the same tagged line, the first one included, which held another
    // name. The empty line stays where it was, and NET=123 loses the blanks around it.
    EXPECT_EQ(ReadBytes(bbs.file()), name + "\r\nNET=123\r\n" + Settings.substr(9) + name);
}

// The tagged file keeps its owner, group and mode, which Wine neither
// shows a Windows program nor gives a new file: under Wine the Windows
// build writes in place, and the file stays the same file.
TEST(RunSuccessBothHosts, TheTaggedFileKeepsItsOwnerGroupAndMode)
{
    for (mode_t mode : {0600, 0640, 0664}) {
        SCOPED_TRACE(mode);
        BbsDirectory bbs(Schedule);
        ASSERT_EQ(chown(bbs.file().c_str(), 0, 4321), 0);
        ASSERT_EQ(chmod(bbs.file().c_str(), mode), 0);
        struct stat before {}, after {};
        ASSERT_EQ(stat(bbs.file().c_str(), &before), 0);
        RunResult run = RunVelktagOn(Day, {"/Z1"}, bbs.env());
        EXPECT_TRUE(run.out.ends_with("Exiting successfully." + EndOfLine)) << run.out << run.err;
        ASSERT_EQ(stat(bbs.file().c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_NE(ReadBytes(bbs.file()), Schedule);
        EXPECT_EQ(Entries(bbs.dir.path), std::set<std::string>{"SCHEDULE.BBS"});
    }
}

const std::string Summary = "123/45  -  Raleigh  -  3/15/1991";

// The name is filled up to 61 characters, or to 141 when it is longer than 61, and the tag follows
// at once; NAME= is not counted. So 1 + 60 and 61 + 0 give 61, while 62 + 79 and 141 + 0 give 141.
// The four lengths are the two ends of each range.
TEST(RunSuccessBothHosts, TheTagGoesToColumn61Or141)
{
    struct Case {
        size_t nameLength;
        size_t spaces;
    } cases[] = {{1, 60}, {61, 0}, {62, 79}, {141, 0}};
    for (const auto& c : cases) {
        BbsDirectory bbs;
        std::string name(c.nameLength, 'n');
        WriteBytes(bbs.file(), "NAME=" + name + "\r\n" + Settings);
        RunResult run = RunVelktagOn(Day, {"/Z1"}, bbs.env());
        std::string tag = Tag("1/919", "91074", "1534", "", "Raleigh");
        EXPECT_EQ(run.out, EndOfLine + Report(Summary, tag) + "Exiting successfully." + EndOfLine) << c.nameLength;
        EXPECT_EQ(ReadBytes(bbs.file()), "NAME=" + name + std::string(c.spaces, ' ') + tag + EndOfLine + Settings)
            << c.nameLength;
    }
}

// One character past the longest name that still takes a tag. The length is judged only after the
// report, so the full report and tag are shown, then the warning in place of the success message.
TEST(RunSuccessBothHosts, ANameOf142IsRefusedAfterTheReport)
{
    BbsDirectory bbs;
    std::string schedule = "NAME=" + std::string(142, 'n') + "\r\n" + Settings;
    WriteBytes(bbs.file(), schedule);
    RunResult run = RunVelktagOn(Day, {"/Z1"}, bbs.env());
    std::string tag = Tag("1/919", "91074", "1534", "", "Raleigh");
    EXPECT_EQ(run.out, EndOfLine + Report(Summary, tag) + Bell + TooLongWarning + EndOfLine);
    EXPECT_EQ(ReadBytes(bbs.file()), schedule);
}

// The rest of the tag takes 39 characters, so a city of 41 makes exactly 80 and stays on one line,
// while 42 makes 81 and is broken after the dash.
TEST(RunSuccessBothHosts, ATagOver80CharactersPutsItsTailOnALineOfItsOwn)
{
    for (size_t cityLength : {41, 42}) {
        BbsDirectory bbs;
        std::string city(cityLength, 'c');
        WriteBytes(bbs.file(), "NAME=My BBS\r\nNET=123\r\nNODE=45\r\nCITY=" + city + "\r\nAREA=919\r\n");
        RunResult run = RunVelktagOn(Day, {"/Z1"}, bbs.env());
        std::string head = "~VELK Zone 1/919 -";
        std::string tail = " .J91074 .E1534 .B \xAE" + city + "\xAF";
        // Holds the arithmetic of the two lengths in place: if the literals above changed, the
        // cases would no longer lie on either side of 80.
        ASSERT_EQ(head.size() + tail.size(), cityLength + 39);
        // The tail keeps its leading blank when it moves to the next line.
        std::string shownTag = cityLength == 41 ? head + tail : head + EndOfLine + tail;
        EXPECT_EQ(run.out, EndOfLine + Report("123/45  -  " + city + "  -  3/15/1991", shownTag) +
                               "Exiting successfully." + EndOfLine);
    }
}

TEST(RunSuccessBothHosts, ASecondRunIsRefusedByTheMarker)
{
    BbsDirectory bbs;
    WriteBytes(bbs.file(), Schedule);
    RunResult first = RunVelktagOn(Day, {"/Z1"}, bbs.env());
    std::string tagged = ReadBytes(bbs.file());
    // Without this check a first run that wrote nothing would show up only as a puzzling result of
    // the second.
    ASSERT_NE(tagged, Schedule);
    RunResult second = RunVelktagOn(Day, {"/Z1"}, bbs.env());
    EXPECT_EQ(second.out, EndOfLine + Bell + TaggedWarning + EndOfLine);
    EXPECT_EQ(ReadBytes(bbs.file()), tagged);
}

// The list follows the order in which the directory gives its entries, without sorting, so the
// expected value cannot be a literal: it is built from a reading of the same directory, made after
// all entries exist.
TEST(RunSuccessBothHosts, MailBagsInTheDirectorysOwnOrder)
{
    BbsDirectory bbs;
    WriteBytes(bbs.file(), Schedule);
    for (const char* bag : {"MBAG001.COM", "MBAG002.COM", "mbag7.com", "MBAG1234.COM", "MBAG003.EXE"})
        WriteBytes(bbs.dir.path + "/" + bag, "x");
    // Its name fits, but a directory is no mail bag, so it must not appear in the list.
    mkdir((bbs.dir.path + "/MBAG004.COM").c_str(), 0755);
    // The expected order is the directory's own, read here the same way.
    std::string bags;
    for (const auto& entry : DirectoryOrder(bbs.dir.path)) {
        // An item is the three characters after MBAG, in upper case: 001 for MBAG001.COM, but 7.C
        // for mbag7.com, where the dot and the first letter of the extension move up.
        // MBAG1234.COM, with four characters there, and the .EXE file give nothing.
        std::string item = entry == "MBAG001.COM" ? "001" : entry == "MBAG002.COM" ? "002" : entry == "mbag7.com" ? "7.C" : "";
        if (!item.empty())
            bags += (bags.empty() ? "" : "|") + item;
    }
    RunResult run = RunVelktagOn(Day, {"/Z1"}, bbs.env());
    std::string tag = Tag("1/919", "91074", "1534", bags, "Raleigh");
    EXPECT_EQ(run.out, EndOfLine + Report(Summary, tag) + "Exiting successfully." + EndOfLine);
}

// The zone is the one character after /Z, in upper case, and what follows it is ignored, so /ZQRS
// gives Q. The arguments are joined with blanks before they are read: /Z and x become "/Z x",
// whose zone is the blank. /Z with nothing behind it has no such character and is refused.
TEST(RunSuccess, ZoneAndCommandTailRules)
{
    struct Case {
        std::vector<std::string> args;
        std::string zone;
    } cases[] = {
        {{"/z1"}, "1"}, {{"/Za"}, "A"}, {{"", "/ZA"}, "A"}, {{"/Z "}, " "}, {{"/Z", "x"}, " "}, {{"/ZQRS"}, "Q"},
    };
    for (const auto& c : cases) {
        BbsDirectory bbs;
        WriteBytes(bbs.file(), Schedule);
        RunResult run = RunVelktagOn(Day, c.args, bbs.env());
        EXPECT_NE(run.out.find("~VELK Zone " + c.zone + "/919 -"), std::string::npos) << c.args[0];
    }
}

// A control byte as the zone would stand in the NAME= line as it is (a
// Ctrl-Z there ends the file for the next reader): such a run ends like a
// bad command line. The bytes either side of the control range are zones.
TEST(RunGates, AControlByteIsNoZone)
{
    struct Case {
        const char* what;
        std::string zone;
        bool isZone;
    } cases[] = {
        {"Ctrl-A", "\x01", false}, {"Ctrl-Z", "\x1A", false}, {"ESC", "\x1B", false}, {"0x1F", "\x1F", false},
        {"DEL", "\x7F", false},    {"space", " ", true},        {"tilde", "~", true},   {"0x80", "\x80", true},
    };
    for (const auto& c : cases) {
        BbsDirectory bbs;
        WriteBytes(bbs.file(), Schedule);
        RunResult run = RunVelktagOn(Day, {"/Z" + c.zone}, bbs.env());
        std::string tag = Tag(c.zone + "/919", "91074", "1534", "", "Raleigh");
        EXPECT_EQ(run.status, 0) << c.what;
        if (c.isZone) {
            EXPECT_EQ(run.out, EndOfLine + Report(Summary, tag) + "Exiting successfully." + EndOfLine) << c.what;
            // My BBS has 6 characters, so 55 blanks fill the name to 61.
            EXPECT_EQ(ReadBytes(bbs.file()), "NAME=My BBS" + std::string(55, ' ') + tag + EndOfLine + Settings)
                << c.what;
        } else {
            EXPECT_EQ(run.out, EndOfLine) << c.what;
            EXPECT_EQ(ReadBytes(bbs.file()), Schedule) << c.what;
        }
        // A temporary file or a journal left behind by the run would raise the count.
        EXPECT_EQ(DirectoryOrder(bbs.dir.path).size(), 3u) << c.what << ": only SCHEDULE.BBS beside . and ..";
    }
}

// The drive letter is looked up in QXDRIVE_D, and the lower-case qx finds the directory QX
// although the host tells the two apart.
TEST(RunSuccess, DosStylePathsAndDrives)
{
    BbsDirectory bbs;
    mkdir((bbs.dir.path + "/QX").c_str(), 0755);
    WriteBytes(bbs.dir.path + "/QX/SCHEDULE.BBS", Schedule);
    RunResult run = RunVelktagOn(Day, {"/Z1"}, {"QXPATH=D:\\qx", "QXDRIVE_D=" + bbs.dir.path});
    EXPECT_NE(run.out.find("Exiting successfully."), std::string::npos) << run.out;
    EXPECT_NE(ReadBytes(bbs.dir.path + "/QX/SCHEDULE.BBS"), Schedule);
}

// A failure while the end of the run closes a file is not trapped again:
// its message is shown with where it arose. A 51st line ends the reading
// while the schedule file is open, and strace makes its close fail.
TEST(RunFailures, AFailureWhileEndingTheRunShowsItsMessage)
{
    // error is the name strace injects, message the text the run must show for it.
    struct Case {
        const char* error;
        const char* message;
    } cases[] = {
        {"EIO", "Device I/O error"},
        {"ENOMEDIUM", "Disk not ready"},
        {"EROFS", "Permission denied"},
        {"ENOSPC", "Disk full"},
        {"EACCES", "Path/File access error"},
    };
    std::string schedule = Schedule;
    for (int i = 0; i < 51; ++i)
        schedule += "LINE=" + std::to_string(i) + "\r\n";
    for (const auto& c : cases) {
        BbsDirectory bbs;
        WriteBytes(bbs.file(), schedule);
        // Leak checking of a sanitized build cannot work under a tracer.
        RunResult run = RunProgram({"/usr/bin/strace", "-qq", "-o", "/dev/null", "-P", bbs.file(), "-e",
                                    std::string("inject=close:error=") + c.error, VelktagBinary, "/Z1"},
                                   {"QXPATH=" + bbs.dir.path, "ASAN_OPTIONS=detect_leaks=0"});
        EXPECT_EQ(run.status, 0) << c.error;
        // The first failure, 9, is still reported with its number; the second follows after an
        // empty line, as text and without a number of its own.
        EXPECT_EQ(run.out, EndOfLine + "Aborting with error 9" + EndOfLine + EndOfLine + c.message +
                               " while ending the run" + EndOfLine)
            << c.error;
        EXPECT_EQ(ReadBytes(bbs.file()), schedule) << c.error;
    }
}

// Reading works and the file is opened for writing only after the report, so the whole report
// comes before error 75.
TEST(RunFailuresBothHosts, AReadOnlyFileShowsTheReportThenFailsUnchanged)
{
    BbsDirectory bbs;
    WriteBytes(bbs.file(), Schedule);
    chmod(bbs.file().c_str(), 0444);
    RunResult run = RunVelktagOn(Day, {"/Z1"}, bbs.env());
    std::string tag = Tag("1/919", "91074", "1534", "", "Raleigh");
    EXPECT_EQ(run.out, EndOfLine + Report(Summary, tag) + "Aborting with error 75" + EndOfLine);
    EXPECT_EQ(ReadBytes(bbs.file()), Schedule);
}

TEST(RunSuccessBothHosts, DateStampsOfTheHostClock)
{
    struct Case {
        const char* date;
        const char* display;
        const char* julian;
        const char* day;
    } cases[] = {
        {"1980-01-01", "1/01/1980", "80001", "-2556"},  {"1986-12-31", "12/31/1986", "86365", "-1"},
        {"1987-01-01", "1/01/1987", "87001", "0"},      {"1987-01-02", "1/02/1987", "87002", "1"},
        {"1987-12-31", "12/31/1987", "87365", "364"},   {"1988-01-01", "1/01/1988", "88001", "366"},
        {"1988-02-29", "2/29/1988", "88060", "425"},    {"1988-12-31", "12/31/1988", "88366", "731"},
        {"1989-01-01", "1/01/1989", "89001", "731"},    {"1990-10-05", "10/05/1990", "90278", "1373"},
        {"1991-03-15", "3/15/1991", "91074", "1534"},   {"1999-12-31", "12/31/1999", "99365", "4747"},
        {"2000-01-01", "1/01/2000", "00001", "-31776"}, {"2000-02-29", "2/29/2000", "00060", "-31717"},
        {"2000-12-31", "12/31/2000", "00366", "-31411"}, {"2001-01-01", "1/01/2001", "01001", "-31411"},
        {"2024-01-01", "1/01/2024", "24001", "-23010"}, {"2025-06-15", "6/15/2025", "25166", "-22480"},
        {"2087-01-01", "1/01/2087", "87001", "0"},      {"2100-03-01", "3/01/2100", "00061", "-31716"},
    };
    for (const auto& c : cases) {
        BbsDirectory bbs;
        WriteBytes(bbs.file(), Schedule);
        RunResult run = RunVelktagOn(c.date, {"/Z1"}, bbs.env());
        std::string tag = Tag("1/919", c.julian, c.day, "", "Raleigh");
        EXPECT_EQ(run.out, EndOfLine + Report("123/45  -  Raleigh  -  " + std::string(c.display), tag) +
                               "Exiting successfully." + EndOfLine)
            << c.date;
    }
}

// A clock that moves on between any two readings (faketime's i option:
// one second per call), started a second before the year ends. The
// report and the tag show one day all the same, whichever reading the run
// takes: never a display date of two days, nor a .J of the old day and the
// new year, nor a .J and an .E of different days.
TEST(RunSuccessBothHosts, EveryStampComesFromOneReadingOfTheDate)
{
    struct Day {
        const char* display;
        const char* julian;
        const char* day;
    } days[] = {{"12/31/2026", "26365", "-21916"}, {"1/01/2027", "27001", "-21915"}};
    BbsDirectory bbs;
    WriteBytes(bbs.file(), Schedule);
    std::vector<std::string> argv = WithFakedClock("@2026-12-31 23:59:59 i1.0");
    argv.insert(argv.end(), {VelktagBinary, "/Z1"});
    RunResult run = RunProgram(argv, {"QXPATH=" + bbs.dir.path, "TZ=UTC"});
    std::vector<std::string> outcomes;
    for (const Day& day : days) {
        std::string tag = Tag("1/919", day.julian, day.day, "", "Raleigh");
        outcomes.push_back(EndOfLine + Report("123/45  -  Raleigh  -  " + std::string(day.display), tag) +
                           "Exiting successfully." + EndOfLine);
        if (run.out == outcomes.back()) {
            EXPECT_EQ(ReadBytes(bbs.file()), "NAME=My BBS" + std::string(55, ' ') + tag + EndOfLine + Settings);
        }
    }
    EXPECT_TRUE(run.out == outcomes[0] || run.out == outcomes[1]) << run.out;
}

} // namespace
