// The words on standard error and the opt-in exit status, through the
// binary: every refusal, warning and failure says what happened, where and
// what to do, while standard output stays byte for byte as without them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "paused_run.h"
#include "test_account.h"
#include "test_support.h"

namespace {

// Standard output ends its lines with CR LF, also where the tests run on POSIX, while the expected
// lines on standard error end with a bare "\n".
const std::string EndOfLine = "\r\n";
const std::string Bell = "\a";
// The settings a run needs besides the name. They are kept apart so that a case can put a NAME=
// line of its own in front of them, as Schedule does with a plain one.
const std::string Settings = "NET=123\r\nNODE=45\r\nCITY=Raleigh\r\nAREA=919\r\n";
const std::string Schedule = "NAME=My BBS\r\n" + Settings;
// Fixed, as Report and Tag hold text that fits this day alone: 3/15/1991, and 91074 in the tag,
// where 31 + 28 + 15 = 74 is the day of the year. Another date here needs new text in both.
const std::string Date = "1991-03-15";

// Stand-ins in the expected words, filled in for each run.
const std::string FilePlace = "{file}";
// Replaced by Filled with the directory of the case's BbsDirectory. A path may follow directly, as
// in "{dir}/SCHEDULE.MST".
const std::string DirPlace = "{dir}";

// Gives the expected output from the banner to the blank line after the tag. The line end that
// comes before the banner is left to the caller, because refused runs print that one too and then
// no report.
std::string Report(const std::string& city, const std::string& tag)
{
    // 123/45 is NET and NODE from Settings, so a case that gets as far as the report has to keep
    // those two values. The city is a parameter because some cases change it.
    return ExpectedBanner + EndOfLine + std::string(69, '\xC4') + EndOfLine + "123/45  -  " + city +
           "  -  3/15/1991" + EndOfLine + EndOfLine + tag + EndOfLine + EndOfLine;
}

// Gives the expected tag for a zone and a city. The 919 is AREA from Settings, and the city stands
// between the bytes AE and AF, the double angle quotes of code page 437.
std::string Tag(const std::string& zone, const std::string& city)
{
    return "~VELK Zone " + zone + "/919 - .J91074 .E1534 .B \xAE" + city + "\xAF";
}


// The stand-ins filled with the paths, spelt by the given rule together
// with the rest of the path they start ("{dir}/BSB/SCHEDULE.BBS").
std::string Filled(std::string words, const BbsDirectory& bbs, std::string (*spell)(std::string))
{
    for (const auto& [place, value] : {std::pair{FilePlace, bbs.file()}, std::pair{DirPlace, bbs.dir.path}})
        for (size_t at; (at = words.find(place)) != std::string::npos;) {
            // The path goes on to the next blank, closing bracket, line end or colon, or to the
            // end of the words when find_first_of returns npos. A comma does not end it, so in
            // "{dir}/SCHEDULE.MST, with" the comma goes through spell together with the path.
            size_t end = std::min(words.find_first_of(" )\n:", at), words.size());
            // With /tmp/x as the directory, "{dir}/BSB/SCHEDULE.BBS (QXPATH" gives the tail
            // "/BSB/SCHEDULE.BBS" and the path "/tmp/x/BSB/SCHEDULE.BBS". It is joined before
            // spell sees it, so that the rule works on the whole path and not on the directory
            // alone.
            std::string path = value + words.substr(at + place.size(), end - at - place.size());
            words.replace(at, end - at, spell(path));
        }
    return words;
}

// The rule for Filled that changes nothing, for QXPATH itself and for the tests whose expected
// words hold the host path as it is.
std::string AsGiven(std::string path)
{
    return path;
}

// One line more than the 50 a run holds: the five of Schedule and 46 comment lines. The settings
// are complete, so the count is what ends the run.
std::string FiftyOneLines()
{
    std::string lines = Schedule;
    for (int i = 0; i < 46; ++i)
        lines += ";\r\n";
    return lines;
}

// One run and what is expected of it, carried out by ExpectCase. The last three fields have
// defaults, so that the rows of Cases can stop at the status, while the rows of MasterCases go on
// to the master's contents and name.
struct Case {
    // Names the case in the trace of a failed expectation.
    const char* what;
    // The contents of the schedule file. When empty, the file is not made at all, unless readOnly
    // is set.
    std::string schedule;
    std::vector<std::string> args;
    // When empty, QXPATH is left out of the environment altogether, which is not the same as
    // setting it to nothing.
    std::string qxpath;  // {dir} for the BBS directory
    // Compared byte for byte with the whole of standard output.
    std::string out;
    std::string err;     // "" for a silent standard error
    // 0 for a tagged file, 1 for a run that refused and wrote nothing, 2 for a failure with an
    // error number. It also tells ExpectCase whether the schedule file must be unchanged.
    int status;          // with VELKTAG_EXIT_STATUS=1
    // The file is written first and then loses its write bits, mode 0444.
    bool readOnly = false;
    // When empty, no master file is made, and VELKTAG_MASTER is set just when masterName differs
    // from its default.
    std::string master = "";  // SCHEDULE.MST, when VELKTAG_MASTER is set
    // The file on disk is called SCHEDULE.MST whatever stands here, so another value tests how a
    // name is looked up: "schedule.mst" finds it, "SCHEDULE.MSX" does not.
    std::string masterName = "SCHEDULE.MST";  // VELKTAG_MASTER
};

// How far a run reads, NUL bytes counted, and the words past it.
constexpr size_t ReadBound = 16 * 1024 * 1024;
// Shared by the two cases that pass the bound, by one byte and by far. The 1.6 MB in the words is
// 50 x 32,766 = 1,638,300 bytes, the most that the limits on lines and their length let a schedule
// file hold, well below the bound.
const std::string ReadBoundWords =
    "velktag: error 5 (Illegal function call) while reading {file} (QXPATH={dir}): the file goes on beyond the "
    "16 MiB a run reads, NUL bytes counted, which no schedule file needs (50 lines of 32,766 bytes are 1.6 MB); "
    "nothing was written: check that it is the schedule file, and remove its NUL padding\n";

// The fix that ends a line: on POSIX the shell line that rewrites the file
// through the filter in its directory, on Windows the words of what to do.
const std::string LineEndsOnWindows = ": save it with Windows (CR LF) line ends in an editor that offers them "
                                      "(Notepad++: Edit, EOL Conversion)";
// The Windows counterpart of the tail filter, for a byte-order mark in the schedule file or in the
// master.
const std::string MarkOnWindows = ": save it as UTF-8 without the mark (Notepad: Save As, Encoding UTF-8)";
// Used for the master alone: a schedule file in UTF-8 gets the advice to make a master instead.
const std::string Cp437OnWindows =
    ": save it in code page 437 in an editor that offers it (Notepad++: Encoding, Character sets, OEM-US)";
const std::string UntagOnWindows = ": delete from the blanks before ~VELK to the end of that line in an editor, and save";
// LC_ALL=C makes sed work on bytes, so that "." also matches code page 437 bytes such as AE, which
// are not valid UTF-8. The ".*" takes the CR at the end of the line as well, and the \r in the
// replacement puts it back.
const std::string UntagFilter = "LC_ALL=C sed 's/ *~VELK .*/\\r/'";

std::string Rewrite(const std::string& filter, const std::string& name, const std::string& onWindows)
{
    // False in the Windows build, whose drives are Windows' own; a shell line would be of no use
    // there.
    if (!DrivesFromEnvironment())
        return onWindows;
    // The filter writes to a temporary file because "> name" would empty the file before the
    // filter had read it. Copying back with cat keeps the file's owner, mode and links, which a mv
    // would replace. When a step fails, the part after || removes the temporary file and still
    // ends with a failure status.
    return ", in {dir}: t=$(mktemp) && " + filter + " " + name + " > \"$t\" && cat \"$t\" > " + name +
           " && rm \"$t\" || { rm -f \"$t\"; false; }";
}

// "tail -c +4" starts at the fourth byte and so drops the three of the mark. This is built before
// main, with MarkOnWindows as a part, so it has to stay below that constant in the file.
const std::string BomWarning =
    "velktag: warning: {file} begins with a UTF-8 byte-order mark, which stays part of its first line, as the file "
    "is code page 437 text: remove the mark, the file's first three bytes" +
    Rewrite("tail -c +4", "SCHEDULE.BBS", MarkOnWindows) + "\n";

// Starts with a comma because the cases put it after "no zone on the command line", with or
// without what the command line reads.
const std::string NoZoneAdvice =
    ", so nothing was written: give /Z and the zone character right after it, for example: velktag /Z1\n";

// Made when a test runs: the banner is another file's constant.
std::vector<Case> Cases()
{
    // The whole standard output of a successful run with zone 1. The line end at its start comes
    // before the report and stands in the output of refused runs too.
    const std::string Tagged = EndOfLine + Report("Raleigh", Tag("1", "Raleigh")) + "Exiting successfully." + EndOfLine;
    // The sizes sit right at the limits. Schedule is 55 bytes, so 16,777,162 NULs make 16,777,217,
    // one past the bound. "NAME=" and 32,762 letters make a line of 32,767 bytes, one past 32,766.
    // A name of 142 characters is one more than the 141 allowed. Literals such as "Montr\x82" "al"
    // are split because a hex escape takes in every hex digit that follows, and the "a" is one.
    return {
    {"a clean run", Schedule, {"/Z1"}, DirPlace, Tagged, "", 0},
    {"no command line", Schedule, {}, DirPlace, EndOfLine, "velktag: no zone on the command line" + NoZoneAdvice, 1},
    {"Z1", Schedule, {"Z1"}, DirPlace, EndOfLine,
     "velktag: no zone on the command line (it reads \"Z1\")" + NoZoneAdvice, 1},
    {"-Z1", Schedule, {"-Z1"}, DirPlace, EndOfLine,
     "velktag: no zone on the command line (it reads \"-Z1\")" + NoZoneAdvice, 1},
    {"/Z alone", Schedule, {"/Z"}, DirPlace, EndOfLine,
     "velktag: no zone on the command line (it reads \"/Z\")" + NoZoneAdvice, 1},
    {"a control byte as the zone", Schedule, {"/Z\x1A"}, DirPlace, EndOfLine,
     "velktag: the zone is a control character (byte 26), which would damage the NAME= line, so nothing was "
     "written: give a printable zone, for example: velktag /Z1\n",
     1},
    {"QXPATH unset", Schedule, {"/Z1"}, "", EndOfLine + Bell + "QX Path must be SET.  (EX: SET QXPATH=D:\\QX)" + EndOfLine,
     "velktag: QXPATH is not set, so nothing was read or written: set it to the BBS directory that holds "
     "SCHEDULE.BBS, for example: export QXPATH=/srv/bbs (on Windows: set QXPATH=C:\\BBS)\n",
     1},
    {"a directory that does not exist", Schedule, {"/Z1"}, DirPlace + "/BSB",
     EndOfLine + "Aborting with error 76" + EndOfLine,
     "velktag: error 76 (Path not found) while reading {dir}/BSB/SCHEDULE.BBS (QXPATH={dir}/BSB): a directory of "
     "the path does not exist or is not a directory: set QXPATH to the BBS directory that holds SCHEDULE.BBS\n",
     2},
    {"QXPATH naming the file", Schedule, {"/Z1"}, FilePlace, EndOfLine + "Aborting with error 76" + EndOfLine,
     "velktag: error 76 (Path not found) while reading {file}/SCHEDULE.BBS (QXPATH={file}): a directory of the "
     "path does not exist or is not a directory: set QXPATH to the BBS directory that holds SCHEDULE.BBS\n",
     2},
    {"a directory without the file", "", {"/Z1"}, DirPlace, EndOfLine + "Aborting with error 53" + EndOfLine,
     "velktag: error 53 (File not found) while reading {file} (QXPATH={dir}): no such file, or it could not be "
     "opened: put SCHEDULE.BBS there, or set QXPATH to the directory that holds it (a name is found as spelt, "
     "ignoring case, or cut to 8.3, never where two entries match)\n",
     2},
    {"a read-only file", Schedule, {"/Z1"}, DirPlace,
     EndOfLine + Report("Raleigh", Tag("1", "Raleigh")) + "Aborting with error 75" + EndOfLine,
     "velktag: error 75 (Path/File access error) while writing {file} (QXPATH={dir}): {file} is read-only (it "
     "has no write bit), so nothing was written: give it its owner's write bit, chmod u+w {file} (on Windows: "
     "attrib -r {file})\n",
     2, true},
    {"LF line ends", "NET=123\nNODE=45\nNAME=My BBS\nCITY=Raleigh\nAREA=919\n", {"/Z1"}, DirPlace, EndOfLine,
     "velktag: {file} has Linux line ends (LF without CR), so it reads as one line and its settings are not "
     "found; nothing was written. End every line with CR LF" +
         Rewrite("sed 's/\\r*$/\\r/'", "SCHEDULE.BBS", LineEndsOnWindows) + "\n",
     1},
    {"no AREA=", "NAME=My BBS\r\nNET=123\r\nNODE=45\r\nCITY=Raleigh\r\n", {"/Z1"}, DirPlace, EndOfLine,
     "velktag: {file} has no AREA= with a value, so nothing was written: add it as KEY=value at the start of a "
     "line ended by CR LF\n",
     1},
    {"NAME = A and no CITY=", "NAME = A\r\nNET=123\r\nNODE=45\r\nAREA=919\r\n", {"/Z1"}, DirPlace, EndOfLine,
     "velktag: {file} has no NAME= or CITY= with a value, so nothing was written: add it as KEY=value at the "
     "start of a line ended by CR LF (no blank before the \"=\": NAME= is written with one)\n",
     1},
    {"NAME = with no value", "NAME =\r\nNET=123\r\nNODE=45\r\nCITY=Raleigh\r\nAREA=919\r\n", {"/Z1"}, DirPlace,
     EndOfLine,
     "velktag: {file} has no NAME= with a value, so nothing was written: add it as KEY=value at the start of a "
     "line ended by CR LF\n",
     1},
    {"an empty NAME= after the name, and no CITY=", "NAME=My BBS\r\nNET=123\r\nNAME=\r\nNODE=45\r\nAREA=919\r\n",
     {"/Z1"}, DirPlace, EndOfLine,
     "velktag: the last NAME= line of {file} has no value, and the last line of a key is the one taken, so nothing "
     "was written: put the value after its \"=\", or remove that line\n"
     "velktag: {file} has no CITY= with a value, so nothing was written: add it as KEY=value at the start of a "
     "line ended by CR LF\n",
     1},
    {"a byte-order mark on the NAME= line", "\xEF\xBB\xBFNAME=My BBS\r\n" + Settings, {"/Z1"}, DirPlace, EndOfLine,
     "velktag: {file} begins with a UTF-8 byte-order mark, so its first line does not start with NAME= and that "
     "setting is not found; nothing was written. Remove the mark, the file's first three bytes" +
         Rewrite("tail -c +4", "SCHEDULE.BBS", MarkOnWindows) + "\n",
     1},
    {"a byte-order mark on a NAME= line that a later one replaces", "\xEF\xBB\xBFNAME=Old\r\n" + Schedule, {"/Z1"},
     DirPlace, Tagged,
     BomWarning,
     0},
    {"a byte-order mark before a comment", "\xEF\xBB\xBF; node settings\r\n" + Schedule, {"/Z1"}, DirPlace, Tagged,
     BomWarning,
     0},
    {"a city in UTF-8", "NAME=My BBS\r\nNET=123\r\nNODE=45\r\nCITY=Montr\xC3\xA9" "al\r\nAREA=919\r\n", {"/Z1"},
     DirPlace,
     EndOfLine + Report("Montr\xC3\xA9" "al", Tag("1", "Montr\xC3\xA9" "al")) + "Exiting successfully." + EndOfLine,
     "velktag: warning: the CITY= value in {file} looks like UTF-8, but the file is code page 437, and the tag is "
     "written beside it in code page 437, whose bytes iconv -f UTF-8 then refuses: convert an untagged copy with "
     "iconv -f UTF-8 -t CP437 and name it in VELKTAG_MASTER, which makes every run tag afresh from it\n",
     0},
    {"a city in code page 437", "NAME=My BBS\r\nNET=123\r\nNODE=45\r\nCITY=Montr\x82" "al\r\nAREA=919\r\n", {"/Z1"},
     DirPlace,
     EndOfLine + Report("Montr\x82" "al", Tag("1", "Montr\x82" "al")) + "Exiting successfully." + EndOfLine, "", 0},
    {"a space as the zone", Schedule, {"/Z", "1"}, DirPlace,
     EndOfLine + Report("Raleigh", Tag(" ", "Raleigh")) + "Exiting successfully." + EndOfLine,
     "velktag: warning: the zone is a space (a blank after /Z on the command line), so the tag reads \"~VELK "
     "Zone  /\"; the zone character follows /Z directly: velktag /Z1\n",
     0},
    {"already tagged", "NAME=My BBS  ~VELK Zone 1/919 -\r\n" + Settings, {"/Z1"}, DirPlace,
     EndOfLine + Bell +
         "~VELK line is already present, please make a fresh copy of your SCHEDULE file    back onto SCHEDULE.BBS." +
         EndOfLine,
     "velktag: the name in {file} already carries a tag, which stays in the file, so nothing was written: make an "
     "untagged master copy beside it, SCHEDULE.MST, and name it in VELKTAG_MASTER, which makes every run tag "
     "afresh from it, in {dir}: " +
         std::string(DrivesFromEnvironment()
                         ? "(set -C; LC_ALL=C sed 's/ *~VELK .*/\\r/' SCHEDULE.BBS > SCHEDULE.MST) && export "
                           "VELKTAG_MASTER=SCHEDULE.MST"
                         : "copy SCHEDULE.BBS SCHEDULE.MST, delete from the blanks before ~VELK to the end of its "
                           "NAME= line in an editor, save, then set VELKTAG_MASTER=SCHEDULE.MST") +
         "\n",
     1},
    {"a name too long", "NAME=" + std::string(142, 'N') + "\r\n" + Settings, {"/Z1"}, DirPlace,
     EndOfLine + Report("Raleigh", Tag("1", "Raleigh")) + Bell +
         "current tag line is too long, it must be less than 142 characters." + EndOfLine,
     "velktag: the name in {file} is 142 characters, too long to take the tag, so nothing was written: shorten "
     "the NAME= value to at most 141 characters\n",
     1},
    {"a file one byte past the 16 MiB read", Schedule + std::string(ReadBound + 1 - Schedule.size(), '\0'), {"/Z1"},
     DirPlace, EndOfLine + "Aborting with error 5" + EndOfLine, ReadBoundWords, 2},
    {"30 MB of NUL padding", Schedule + std::string(30000000, '\0'), {"/Z1"}, DirPlace,
     EndOfLine + "Aborting with error 5" + EndOfLine, ReadBoundWords, 2},
    {"a line past 32,766 bytes", "NAME=" + std::string(32762, 'N') + "\r\n" + Settings, {"/Z1"}, DirPlace,
     EndOfLine + "Aborting with error 5" + EndOfLine,
     "velktag: error 5 (Illegal function call) while reading {file} (QXPATH={dir}): a line, the name, the tag or "
     "the mail-bag list would grow beyond 32,767 bytes; nothing was written: shorten the file's lines\n",
     2},
    {"more than 50 lines", FiftyOneLines(),
     {"/Z1"}, DirPlace, EndOfLine + "Aborting with error 9" + EndOfLine,
     "velktag: error 9 (Subscript out of range) while reading {file} (QXPATH={dir}): the file has more than 50 "
     "lines, which the run does not hold; nothing was written: remove lines\n",
     2},
    };
}

// A schedule file as an earlier run left it. Its .J91073 and .E1533 differ from the .J91074 and
// .E1534 that Tag gives for Date, so an old tag left in place cannot pass for a new one. It also
// serves as the contents of a master that wrongly carries a tag.
const std::string TaggedBefore = "NAME=My BBS" + std::string(55, ' ') + "~VELK Zone 1/919 - .J91073 .E1533 .B \xAERaleigh\xAF\r\n" + Settings;
const std::string MasterFile = "{dir}/SCHEDULE.MST";

// With VELKTAG_MASTER: the lines come from the master, and every line that
// advises a fix names it; the schedule file is read first and written.
std::vector<Case> MasterCases()
{
    // The same output as without a master: the source of the lines shows on standard error, if at
    // all, never in the report.
    const std::string Tagged = EndOfLine + Report("Raleigh", Tag("1", "Raleigh")) + "Exiting successfully." + EndOfLine;
    // What the failure lines say in brackets when a master is named. ExpectCase replaces its
    // "(QXPATH={dir}" with the path as given, like the shorter form.
    const std::string Mst = "(QXPATH={dir}, VELKTAG_MASTER=SCHEDULE.MST)";
    // Most rows pair a tagged schedule file with a master that has the trouble under test. Without
    // the master that file would be refused for its tag, so the expected words also show that the
    // lines came from the master. The row that names schedule.bbs makes no master file, since the
    // name has to lead back to SCHEDULE.BBS itself.
    std::vector<Case> cases = {
    {"tagged from the master", TaggedBefore, {"/Z1"}, DirPlace, Tagged, "", 0, false, Schedule},
    {"the master found by the DOS rules", TaggedBefore, {"/Z1"}, DirPlace, Tagged, "", 0, false, Schedule,
     "schedule.mst"},
    {"SCHEDULE.BBS made from the master", "", {"/Z1"}, DirPlace, Tagged,
     "velktag: {file} was not there; it was made from the master " + MasterFile + ", with its owner, group and "
     "mode\n",
     0, false, Schedule},
    {"a master that is not there", TaggedBefore, {"/Z1"}, DirPlace, EndOfLine + "Aborting with error 53" + EndOfLine,
     "velktag: error 53 (File not found) while reading the master copy {dir}/SCHEDULE.MSX (QXPATH={dir}, "
     "VELKTAG_MASTER=SCHEDULE.MSX): no such file, or it could not be opened: put the untagged master copy there, "
     "or set VELKTAG_MASTER to the name it has beside SCHEDULE.BBS\n",
     2, false, Schedule, "SCHEDULE.MSX"},
    {"the master named as SCHEDULE.BBS itself", Schedule, {"/Z1"}, DirPlace, EndOfLine,
     // Windows names it as given: its commands ignore case.
     "velktag: " + std::string(DrivesFromEnvironment() ? "{file}" : "{dir}/schedule.bbs") +
         ", which VELKTAG_MASTER names, is {file} itself (a link, or a hard link), so nothing was "
     "written: keep the master as an untagged copy of its own, not a link to or from SCHEDULE.BBS (ls -li shows "
     "one inode for both)\n",
     1, false, "", "schedule.bbs"},
    {"a tagged master", TaggedBefore, {"/Z1"}, DirPlace,
     EndOfLine + Bell +
         "~VELK line is already present, please make a fresh copy of your SCHEDULE file    back onto SCHEDULE.BBS." +
         EndOfLine,
     "velktag: the name in " + MasterFile + ", the master copy that VELKTAG_MASTER names, already carries a tag, "
     "so nothing was written: take the tag off its NAME= line, as the master stays untagged" +
         Rewrite(UntagFilter, "SCHEDULE.MST", UntagOnWindows) + "\n",
     1, false, TaggedBefore},
    {"Linux line ends in the master", TaggedBefore, {"/Z1"}, DirPlace, EndOfLine,
     "velktag: " + MasterFile + " has Linux line ends (LF without CR), so it reads as one line and its settings "
     "are not found; nothing was written. End every line with CR LF" +
         Rewrite("sed 's/\\r*$/\\r/'", "SCHEDULE.MST", LineEndsOnWindows) + "\n",
     1, false, "NET=123\nNODE=45\nNAME=My BBS\nCITY=Raleigh\nAREA=919\n"},
    {"a byte-order mark before the master's NAME=", TaggedBefore, {"/Z1"}, DirPlace, EndOfLine,
     "velktag: " + MasterFile + " begins with a UTF-8 byte-order mark, so its first line does not start with "
     "NAME= and that setting is not found; nothing was written. Remove the mark, the file's first three bytes" +
         Rewrite("tail -c +4", "SCHEDULE.MST", MarkOnWindows) + "\n",
     1, false, "\xEF\xBB\xBFNAME=My BBS\r\n" + Settings},
    {"a byte-order mark before a comment in the master", TaggedBefore, {"/Z1"}, DirPlace, Tagged,
     "velktag: warning: " + MasterFile + " begins with a UTF-8 byte-order mark, which stays part of its first "
     "line, as the file is code page 437 text: remove the mark, the file's first three bytes" +
         Rewrite("tail -c +4", "SCHEDULE.MST", MarkOnWindows) + "\n",
     0, false, "\xEF\xBB\xBF; node settings\r\n" + Schedule},
    {"no AREA= in the master", TaggedBefore, {"/Z1"}, DirPlace, EndOfLine,
     "velktag: " + MasterFile + " has no AREA= with a value, so nothing was written: add it as KEY=value at the "
     "start of a line ended by CR LF\n",
     1, false, "NAME=My BBS\r\nNET=123\r\nNODE=45\r\nCITY=Raleigh\r\n"},
    {"a city in UTF-8 in the master", TaggedBefore, {"/Z1"}, DirPlace,
     EndOfLine + Report("Montr\xC3\xA9" "al", Tag("1", "Montr\xC3\xA9" "al")) + "Exiting successfully." + EndOfLine,
     "velktag: warning: the CITY= value in " + MasterFile + " looks like UTF-8, but the master is code page 437, "
     "as SCHEDULE.BBS is, which gets the value with the tag in code page 437 beside it: convert the master, which "
     "has no tag" +
         Rewrite("iconv -f UTF-8 -t CP437", "SCHEDULE.MST", Cp437OnWindows) + "\n",
     0, false, "NAME=My BBS\r\nNET=123\r\nNODE=45\r\nCITY=Montr\xC3\xA9" "al\r\nAREA=919\r\n"},
    {"a name too long in the master", TaggedBefore, {"/Z1"}, DirPlace,
     EndOfLine + Report("Raleigh", Tag("1", "Raleigh")) + Bell +
         "current tag line is too long, it must be less than 142 characters." + EndOfLine,
     "velktag: the name in " + MasterFile + " is 142 characters, too long to take the tag, so nothing was "
     "written: shorten the NAME= value to at most 141 characters\n",
     1, false, "NAME=" + std::string(142, 'N') + "\r\n" + Settings},
    {"more than 50 lines in the master", TaggedBefore, {"/Z1"}, DirPlace, EndOfLine + "Aborting with error 9" + EndOfLine,
     "velktag: error 9 (Subscript out of range) while reading the master copy " + MasterFile + " " + Mst +
     ": the file has more than 50 lines, which the run does not hold; nothing was written: remove lines\n",
     2, false, FiftyOneLines()},
    };
    // A directory part with either slash, a drive, a wildcard and the parent directory, all
    // refused with the same words. A good master is there each time, so it is the name alone that
    // causes the refusal.
    for (const char* name : {"..\\SCHEDULE.MST", "C:SCHEDULE.MST", "SCHEDULE.*", "BBS/SCHEDULE.MST", ".."})
        cases.push_back({"a master that is no name in the directory", TaggedBefore, {"/Z1"}, DirPlace, EndOfLine,
                         "velktag: VELKTAG_MASTER=" + std::string(name) + " is not a name in the BBS directory (it "
                         "holds a drive, a directory part or a wildcard), so nothing was read or written: give the "
                         "master's name alone, for example VELKTAG_MASTER=SCHEDULE.MST, and keep the master beside "
                         "SCHEDULE.BBS\n",
                         1, false, Schedule, name});
    return cases;
}

// The file a run without a master leaves from the lines given.
std::string TaggedWithoutMaster(const std::string& lines)
{
    // A directory of its own, so that this second run touches nothing of the case being checked.
    // The same Date and zone give the same tag, which lets the result be compared byte for byte
    // with that of the run with the master.
    BbsDirectory copy(lines);
    RunVelktagOn(Date, {"/Z1"}, copy.env());
    return ReadBytes(copy.file());
}

// QXPATH as the test gives it; the host paths in the words as the program
// spells them, and QXPATH in them as given.
void ExpectCase(const Case& c, const std::vector<std::string>& setting, int status)
{
    // Starts without a schedule file, as the cases for a missing one need. A new directory for
    // each call keeps the three runs of a case apart.
    BbsDirectory bbs;
    if (!c.schedule.empty() || c.readOnly)
        WriteBytes(bbs.file(), c.schedule);
    // Done after the write, which would need the write bit for a user other than root.
    if (c.readOnly)
        chmod(bbs.file().c_str(), 0444);
    // Starts with the exit status setting under test, or empty for the runs where it is unset.
    std::vector<std::string> env = setting;
    std::string master = bbs.dir.path + "/SCHEDULE.MST";
    if (!c.master.empty()) {
        WriteBytes(master, c.master);
        env.push_back("VELKTAG_MASTER=" + c.masterName);
    } else if (c.masterName != "SCHEDULE.MST") {
        // The variable without a master file of the case's own, as in the row where it names the
        // schedule file.
        env.push_back("VELKTAG_MASTER=" + c.masterName);
    }
    // Given to the program as plain host spelling, whatever the expected words do with the paths
    // they name.
    std::string qxpath = Filled(c.qxpath, bbs, AsGiven);
    if (!qxpath.empty())
        env.push_back("QXPATH=" + qxpath);
    RunResult run = RunVelktagOn(Date, c.args, env);
    // The status the caller expects under its setting, not c.status, which holds under
    // VELKTAG_EXIT_STATUS=1 alone.
    EXPECT_EQ(run.status, status);
    EXPECT_EQ(run.out, c.out);
    std::string err = c.err;
    // Puts QXPATH into the brackets as it was given, before Filled respells the other paths.
    // "(QXPATH={dir}/BSB" becomes "(QXPATH=/tmp/x/BSB", which no longer matches, so the loop ends.
    // The test for an empty qxpath matters, as "(QXPATH=" would then be replaced by itself for
    // ever.
    for (std::string given = "(QXPATH=" + c.qxpath; !c.qxpath.empty() && err.find(given) != std::string::npos;)
        err.replace(err.find(given), given.size(), "(QXPATH=" + qxpath);
    EXPECT_EQ(run.err, Filled(err, bbs, SpeltByTheProgram));
    // Asks c.status and not the parameter, which is 0 for a refused run too when the setting is
    // unset or 0. The contents must be kept under each of the three settings.
    if (c.status != 0 && !c.schedule.empty()) {
        EXPECT_EQ(ReadBytes(bbs.file()), c.schedule) << "the file is left as it was";
    }
    if (!c.master.empty()) {
        EXPECT_EQ(ReadBytes(master), c.master) << "the master is never written";
        // The schedule file must end up as if the master's lines had been in it from the start,
        // with nothing left of its old contents. This holds as well where the file had to be made.
        if (c.status == 0) {
            EXPECT_EQ(ReadBytes(bbs.file()), TaggedWithoutMaster(c.master));
        } else if (c.schedule.empty()) {
            // A failed run must leave neither a new schedule file nor a temporary file beside the
            // master.
            EXPECT_EQ(Entries(bbs.dir.path), std::set<std::string>{"SCHEDULE.MST"}) << "nothing is made";
        }
    }
}

TEST(RunWordsBothHosts, EachOutcomeSaysItsLineOnStandardErrorAndKeepsStandardOutput)
{
    // Both tables go through the same three settings, so standard output and the words are shown
    // not to depend on the exit status setting.
    std::vector<Case> cases = Cases();
    std::vector<Case> master = MasterCases();
    cases.insert(cases.end(), master.begin(), master.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Without the setting the status is 0 even when the run fails, so callers that do not
            // ask for it see no change. "0" must act in the same way.
            SCOPED_TRACE("exit status unset");
            ExpectCase(c, {}, 0);
        }
        {
            SCOPED_TRACE("VELKTAG_EXIT_STATUS=0");
            ExpectCase(c, {"VELKTAG_EXIT_STATUS=0"}, 0);
        }
        {
            SCOPED_TRACE("VELKTAG_EXIT_STATUS=1");
            ExpectCase(c, {"VELKTAG_EXIT_STATUS=1"}, c.status);
        }
    }
}

// A directory where the file should be is no plain file, on either host.
TEST(RunWordsBothHosts, ADirectoryAsTheScheduleFileIsNoPlainFile)
{
    BbsDirectory bbs;
    // Takes the place of the file, so the name is found but is not something the run may read.
    ASSERT_EQ(mkdir(bbs.file().c_str(), 0755), 0);
    // Runs without a fixed date, as the refusal comes before the report and no date is printed.
    RunResult run = RunVelktag({"/Z1"}, {"QXPATH=" + bbs.dir.path, "VELKTAG_EXIT_STATUS=1"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, EndOfLine + "Aborting with error 75" + EndOfLine);
    // QXPATH is put in directly and not as {dir}, so that Filled leaves it as given and respells
    // just the two {file} places.
    EXPECT_EQ(run.err, Filled("velktag: error 75 (Path/File access error) while reading {file} (QXPATH=" +
                                  bbs.dir.path + "): {file} is no plain file (a directory, a FIFO, a socket or a "
                                  "device, or a link to one), which the run never opens; nothing was written: put "
                                  "the schedule file itself there\n",
                              bbs, SpeltByTheProgram));
}

// A cause the host tells: its run, and the words in place of the number's
// meaning.
struct CauseCase {
    const char* what;
    // Runs when the directory is root's with mode 0755 and holds Untagged, and changes what the
    // cause needs from there.
    std::function<void(const BbsDirectory&)> setUp;
    std::vector<std::string> before;  // the program's runner: setpriv, prlimit, unshare
    // 75 or 53. The test takes the text in brackets from it, with "File not found" for whatever is
    // not 75, so another number needs its own text there.
    int number;
    // What the program was doing when it failed. Causes met on opening say "reading", those met
    // once the report is out say "writing".
    const char* step;  // "reading", "writing"
    std::string words;
};

// The same settings as Schedule, with the NAME= line in the middle, so the name is also found away
// from the first line.
const std::string Untagged = "NET=123\r\nNODE=45\r\nNAME=My BBS\r\nCITY=Raleigh\r\nAREA=919\r\n";

// Gives a path to a user, and to the group of the same number. With mode 0 the mode is left alone,
// which a symbolic link needs: lchown acts on the link, but chmod would follow it and change its
// target. A failed assertion here leaves this function and not the test that called it.
void Own(const std::string& path, uid_t owner, mode_t mode)
{
    ASSERT_EQ(lchown(path.c_str(), owner, owner), 0) << path;
    if (mode != 0) {
        ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
    }
}

// The BBS account: a user of the account files, whose rights root's run
// takes in its directory.
const TestAccount& TheAccount()
{
    // Made on the first call and shared from then on. The test that uses it skips without root
    // before that call, so an ordinary user's run does not try to make an account.
    static TestAccount account("velkrw");
    return account;
}

// The words that start a program as the account. The group has the user's number, as in Own, and
// --clear-groups drops root's other groups, whose rights would otherwise remain.
std::vector<std::string> AsTheAccount()
{
    std::string id = std::to_string(TheAccount().uid);
    return {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
}

// Each cause of 75, 70 and 53 that a sysop meets, through the binary, with
// its own words and its own fix; the file kept as it was.
TEST(RunWords, EachCauseOfARefusalHasItsOwnLine)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "other owners, capabilities and mounts are set up as root";
    // A user who is not root but passes file permission checks. The capability has to be
    // inheritable before it can be ambient, and being ambient it survives the start of the
    // program. It does not allow a change of user, so taking the directory owner's identity fails.
    const std::vector<std::string> withCapability{"/usr/bin/setpriv", "--reuid=1600", "--regid=1600",
                                                  "--clear-groups", "--inh-caps=+dac_override",
                                                  "--ambient-caps=+dac_override"};
    // Shared by two cases: root and the account itself must get the same words, as root's run
    // works with the rights of the directory's owner.
    const std::string fileOfAnother =
        "{file} belongs to another user than {dir}, whose owner's rights the run has there, so it may not be "
        "opened as the run must; the file is kept as it was: give it to the directory's owner, "
        "chown --reference={dir} {file}";
    // A row with an empty lambda needs nothing beyond the starting state, in which directory and
    // file are root's. The one with mode 0777 gets two lines on standard error, the refusal of the
    // directory and then the one compared here.
    const CauseCase cases[] = {
        {"root's file in the account's directory, run by root",
         [](const BbsDirectory& bbs) { Own(bbs.dir.path, TheAccount().uid, 0755); }, {}, 75, "writing", fileOfAnother},
        {"root's file in the account's directory, run by the account",
         [](const BbsDirectory& bbs) { Own(bbs.dir.path, TheAccount().uid, 0755); }, AsTheAccount(), 75, "writing", fileOfAnother},
        {"the account on root's directory", [](const BbsDirectory&) {}, AsTheAccount(), 75, "writing",
         "this user may not open {file} as the run must, and {dir} is another user's; the file is kept as it was: "
         "run velktag as the owner of {dir}, or give both to the account that runs it (chown ACCOUNT: {dir} "
         "{file})"},
        {"the refused directory's second line", [](const BbsDirectory& bbs) { Own(bbs.dir.path, 0, 0777); }, {}, 75,
         "reading",
         "the directory refused on the line above stands on the way, so nothing was read or written: let only its "
         "owner, and a group of the owner's, write it (chmod go-w, setfacl -b), or run velktag as its owner"},
        {"a link of another user",
         [](const BbsDirectory& bbs) {
             // The real file stays in the directory under another name, so the link leads to a
             // good schedule file and it is the link's owner alone that is refused.
             ASSERT_EQ(rename(bbs.file().c_str(), (bbs.dir.path + "/REAL.BBS").c_str()), 0);
             ASSERT_EQ(symlink("REAL.BBS", bbs.file().c_str()), 0);
             // Mode 0, because the link itself is to change owner and its target must keep its
             // mode.
             Own(bbs.file(), 1600, 0);
         },
         {}, 75, "reading",
         "{file}, or a directory on its way, is a symbolic link that the run does not follow (another user's, or "
         "one of /proc's to an open file); nothing was read or written: put the file or directory itself there, or "
         "give the link to the account that runs velktag (chown -h)"},
        {"a FIFO",
         [](const BbsDirectory& bbs) {
             ASSERT_EQ(unlink(bbs.file().c_str()), 0);
             // Nothing ever writes to this FIFO, so a run that opened it for reading in the
             // ordinary way would hang instead of failing.
             ASSERT_EQ(mkfifo(bbs.file().c_str(), 0644), 0);
         },
         {}, 75, "reading",
         "{file} is no plain file (a directory, a FIFO, a socket or a device, or a link to one), which the run "
         "never opens; nothing was written: put the schedule file itself there"},
        {"an identity that cannot be taken", [](const BbsDirectory& bbs) { Own(bbs.dir.path, TheAccount().uid, 0755); },
         withCapability, 75, "reading",
         "the run could not take the rights of the user whose directory it works in (setgroups or setfsuid was "
         "refused: a run with capabilities that is not root lacks CAP_SETUID and CAP_SETGID), so nothing was read "
         "or written: run velktag as root, or as that user"},
        {"too few file handles", [](const BbsDirectory&) {}, {"/usr/bin/prlimit", "--nofile=9"}, 53, "reading",
         "no file handle was free (too many files open), so the file is kept as it was: raise the limit of open "
         "files (ulimit -n, or LimitNOFILE= of the unit) and run again"},
    };
    for (const CauseCase& c : cases) {
        SCOPED_TRACE(c.what);
        BbsDirectory bbs(Untagged);
        // Sets a known owner and mode before the case's own changes, so the result does not depend
        // on how the temporary directory was made.
        Own(bbs.dir.path, 0, 0755);
        c.setUp(bbs);
        // The runner comes first, so that the words that set the date and velktag itself are both
        // started under its user, capabilities or limit.
        std::vector<std::string> argv = c.before;
        std::vector<std::string> faked = AtNoonOf(Date);
        argv.insert(argv.end(), faked.begin(), faked.end());
        argv.insert(argv.end(), {VelktagBinary, "/Z1"});
        RunResult run = RunProgram(argv, {"QXPATH=" + bbs.dir.path, "VELKTAG_EXIT_STATUS=1"});
        EXPECT_EQ(run.status, 2);
        // Compares the end alone, because the causes met while writing come after the report and
        // those met while reading come before it.
        EXPECT_TRUE(run.out.ends_with("Aborting with error " + std::to_string(c.number) + EndOfLine)) << run.out;
        std::string line = "velktag: error " + std::to_string(c.number) + " (" +
                           (c.number == 75 ? "Path/File access error" : "File not found") + ") while " + c.step +
                           " {file} (QXPATH={dir}): " + c.words + "\n";
        // Cuts off what stands before the error line, such as the line about a refused directory.
        // From there on the comparison is exact, so an extra line after it would fail.
        std::string err = run.err.substr(run.err.find("velktag: error"));
        EXPECT_EQ(err, Filled(line, bbs, AsGiven));
        struct stat info {};
        // lstat does not follow links, so the link and the FIFO are left out here; reading the
        // FIFO would block the test.
        if (lstat(bbs.file().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            EXPECT_EQ(ReadBytes(bbs.file()), Untagged) << "the file is kept as it was";
        }
    }
}

// The causes of 70 through the binary: another program's lock, a read-only
// mount, and a change or a removal while the run is stopped at its report.
TEST(RunWords, EachCauseOf70HasItsOwnLine)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the read-only mount is made as root";
    // How the cause is brought about. The locks and the mount are in place before the run starts,
    // while the last two happen in the middle of it.
    enum class While { Locked, DirectoryLocked, ReadOnlyMount, Appended, Removed };
    struct Case70 {
        const char* what;
        While how;
        std::string words;
        // The locks are met before the report and override this; the other causes show up when the
        // file is to be written.
        const char* step = "writing";
    };
    const Case70 cases[] = {
        {"a lock of another program", While::Locked,
         "another program holds a lock on {file} (the BBS itself, say; fuser -v {file} shows who), so nothing was "
         "written: run again once it has let go of it, or while the BBS is down",
         "reading"},
        {"a script's lock of the directory", While::DirectoryLocked,
         "another program holds a lock on {dir} (a script's flock, say; fuser -v {dir} shows who), so nothing was "
         "written: run again once it has let go of it",
         "reading"},
        {"a read-only mount", While::ReadOnlyMount,
         "the disk is write-protected (a read-only mount), so nothing was written: mount it read-write and run "
         "again"},
        {"a line appended during the run", While::Appended,
         "another program changed {file} after this run read it (or made it, where there was none); its change is "
         "kept and nothing was written: run again once it is done"},
        {"the file removed during the run", While::Removed,
         "another program removed or replaced {file} after this run read it; what it did stands and nothing was "
         "written: look at the file, put it back if it is gone, then run again"},
    };
    for (const Case70& c : cases) {
        SCOPED_TRACE(c.what);
        BbsDirectory bbs(Untagged);
        // LeakSanitizer cannot run under strace, which stops the run.
        std::vector<std::string> env{"QXPATH=" + bbs.dir.path, "VELKTAG_EXIT_STATUS=1", "ASAN_OPTIONS=detect_leaks=0"};
        std::string out, err;
        if (c.how == While::Locked) {
            // Stays in scope until the run is over and its output is copied, so the lock is held
            // the whole time.
            LockHolder lock(bbs.file(), F_WRLCK);
            RunResult run = RunVelktag({"/Z1"}, env);
            out = run.out;
            err = run.err;
        } else if (c.how == While::DirectoryLocked) {
            int directory = open(bbs.dir.path.c_str(), O_RDONLY | O_DIRECTORY);
            // A flock belongs to the open directory handle, so it lasts until the close after the
            // run and stands in the way of a run that opens the directory for itself.
            ASSERT_EQ(flock(directory, LOCK_EX), 0);
            RunResult run = RunVelktag({"/Z1"}, env);
            close(directory);
            out = run.out;
            err = run.err;
        } else if (c.how == While::ReadOnlyMount) {
            // After sh -c the first argument is $0, here the directory, and the next is $1, the
            // program. The directory is first mounted on itself because the read-only remount
            // needs a mount point, and with "bind" it changes this mount and not the whole disk.
            // The exec hands the shell's output and status over to velktag.
            std::string mounted = "mount --bind \"$0\" \"$0\" && mount -o remount,ro,bind \"$0\" && exec \"$1\" /Z1";
            // The mount lives in a mount namespace of its own with private propagation, so the
            // host does not see it and it goes away with the run.
            RunResult run = RunProgram({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                        mounted, bbs.dir.path, VelktagBinary},
                                       env);
            out = run.out;
            err = run.err;
        } else {
            // The second write on standard output is the report's banner;
            // standard error is its own file.
            PausedRun run(env, "write", 2);
            // The change below has to fall between the reading and the writing. If the run was not
            // stopped, the test would not show what it claims, so it ends here.
            ASSERT_TRUE(run.Stopped());
            if (c.how == While::Appended) {
                // The old contents with one line more, so both the size and the contents differ
                // from what the run read.
                WriteBytes(bbs.file(), Untagged + "EVENT=MAIL\r\n");
            } else {
                ASSERT_EQ(unlink(bbs.file().c_str()), 0);
            }
            // Lets the run go on to its end and takes its output, after which the words on
            // standard error are complete.
            out = run.Continue();
            err = run.Errors();
        }
        // The runs stopped by a lock print no report and the others do, so just the last line is
        // compared.
        EXPECT_TRUE(out.ends_with("Aborting with error 70" + EndOfLine)) << out;
        std::string line = "velktag: error 70 (Permission denied) while " + std::string(c.step) +
                           " {file} (QXPATH={dir}): " + c.words + "\n";
        // The whole of standard error, unlike the test above: none of these causes brings a line
        // before its own.
        EXPECT_EQ(err, Filled(line, bbs, AsGiven));
    }
}

// A value that is neither 0 nor 1 keeps the status of every run at 0 and
// says so, after the run's own words.
TEST(RunWordsBothHosts, AnUnknownExitSettingKeepsZeroAndSaysSo)
{
    BbsDirectory bbs;
    // There is no zone either, yet the expected error is 76: the missing directory is met before
    // the command line is complained about.
    RunResult run = RunVelktag({}, {"QXPATH=" + bbs.dir.path + "/BSB", "VELKTAG_EXIT_STATUS=yes"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, EndOfLine + "Aborting with error 76" + EndOfLine);
    std::string warning = "velktag: warning: VELKTAG_EXIT_STATUS=yes is neither 0 nor 1, so the exit status stays "
                          "0: set it to 1 for 0 tagged, 1 nothing written, 2 failed\n";
    // Keeps the subtraction below from wrapping round when standard error is shorter than the
    // warning.
    ASSERT_GE(run.err.size(), warning.size());
    // Compares the tail, as the words about error 76 come first and other tests check those.
    EXPECT_EQ(run.err.substr(run.err.size() - warning.size()), warning);
}

// A drive of QXDRIVE_X is named beside QXPATH, the host path under its
// root; a DOS path on drive C: without QXDRIVE_C, the host's root, that is
// not found gets the hint that it may have been meant for a DOS drive.
TEST(RunWordsBothHosts, ADriveOfTheEnvironmentIsNamedWithItsRoot)
{
    if (!DrivesFromEnvironment())
        GTEST_SKIP() << "the Windows build's drives are Windows' own";
    BbsDirectory bbs;
    // The host path as a DOS one: /tmp/x becomes C:\tmp\x, which leads back to the same directory
    // when C: is the host's root.
    std::string dosDir = "C:" + bbs.dir.path;
    for (char& c : dosDir)
        if (c == '/')
            c = '\\';
    const std::string notFound76 = "a directory of the path does not exist or is not a directory: set QXPATH to the "
                                   "BBS directory that holds SCHEDULE.BBS";
    const std::string notFound53 = "no such file, or it could not be opened: put SCHEDULE.BBS there, or set QXPATH to "
                                   "the directory that holds it (a name is found as spelt, ignoring case, or cut to "
                                   "8.3, never where two entries match)";
    // Expected after the ordinary advice for errors 76 and 53, in the two cases where C: has no
    // QXDRIVE_C.
    const std::string hostRoot = "; C: is the host's root directory / here: for the C: of a DOS machine or of DOSBox, "
                                 "set QXDRIVE_C to the host directory that stands for it, for example "
                                 "QXDRIVE_C=/srv/dos";
    struct Case {
        std::string qxpath;
        std::string drive;  // the QXDRIVE_X setting, if any
        int number;
        std::string err;
    };
    // The drive Q: has no setting and fails before there is a host path, so its words keep the DOS
    // spelling. The others name the file by its host path and QXPATH as it was typed, also with a
    // small c:, which must find QXDRIVE_C.
    const Case cases[] = {
        {"D:\\BSB", "QXDRIVE_D=" + bbs.dir.path, 76,
         "error 76 (Path not found) while reading " + bbs.dir.path + "/BSB/SCHEDULE.BBS (QXPATH=D:\\BSB, QXDRIVE_D=" +
             bbs.dir.path + "): " + notFound76},
        {"Q:\\BBS", "", 68,
         "error 68 (Device unavailable) while reading Q:\\BBS\\SCHEDULE.BBS (QXPATH=Q:\\BBS): the drive does not "
         "exist or its device is not present: a drive other than C: needs QXDRIVE_X, for example QXDRIVE_D=/srv/dos "
         "for D:"},
        {dosDir + "\\BSB", "", 76,
         "error 76 (Path not found) while reading " + bbs.dir.path + "/BSB/SCHEDULE.BBS (QXPATH=" + dosDir +
             "\\BSB): " + notFound76 + hostRoot},
        {"c:\\BSB", "QXDRIVE_C=" + bbs.dir.path, 76,
         "error 76 (Path not found) while reading " + bbs.dir.path + "/BSB/SCHEDULE.BBS (QXPATH=c:\\BSB, QXDRIVE_C=" +
             bbs.dir.path + "): " + notFound76},
        {dosDir, "", 53,
         "error 53 (File not found) while reading " + bbs.dir.path + "/SCHEDULE.BBS (QXPATH=" + dosDir +
             "): " + notFound53 + hostRoot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.qxpath);
        std::vector<std::string> env{"QXPATH=" + c.qxpath, "VELKTAG_EXIT_STATUS=1"};
        if (!c.drive.empty())
            env.push_back(c.drive);
        RunResult run = RunVelktag({"/Z1"}, env);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, EndOfLine + "Aborting with error " + std::to_string(c.number) + EndOfLine);
        EXPECT_EQ(run.err, "velktag: " + c.err + "\n");
    }
}

// The address-space limit in the middle of those at which the program
// loads but cannot take its memory reserve: the lowest limits fail in the
// loader, the highest run through. 0 when there is no such limit.
long LimitWithoutTheReserve(const std::string& reserveFailure)
{
    BbsDirectory bbs(Schedule);
    // The first limit at which the run reports the missing reserve; 0 until one is found.
    long lowest = 0;
    // From 1 MiB to just under 64 MiB in steps of 16 KiB, at most 4,032 runs. The search stops at
    // the first limit past the range.
    for (long limit = 1 << 20; limit < (64 << 20); limit += 16 << 10) {
        RunResult run = RunProgram({"/usr/bin/prlimit", "--as=" + std::to_string(limit), VelktagBinary, "/Z1"},
                                   bbs.env());
        // Status 127 with no output means that the program was never started properly, so this
        // limit is too low to say anything.
        if (run.status == 127 && run.out.empty())
            continue;
        // The first other output ends the range. The middle keeps away from both edges, where
        // small differences between runs could tip the result: 2,097,152 and 2,359,296 give
        // 2,228,224, which is 544 pages of 4,096 bytes. When no limit gave the failure before
        // this, the answer is 0.
        if (run.out != reserveFailure)
            return lowest == 0 ? 0 : (lowest + limit) / 2 / 4096 * 4096;
        if (lowest == 0)
            lowest = limit;
    }
    return 0;
}

// A run that cannot even take its memory reserve ends as a failure that
// takes no memory: the report's line, its words and the status of a
// failure, or 0 with the warning of an unknown setting; nothing is
// written.
TEST(RunWords, ARunWithoutItsMemoryReserveSaysSoAndFails)
{
#if !VELKTAG_STATIC_RUNTIME
    GTEST_SKIP() << "a sanitized build maps more address space than any limit here leaves";
#endif
    // No report comes before it, as the run ends at its very start.
    const std::string reserveFailure = EndOfLine + "Aborting with error 14" + EndOfLine;
    const std::string words =
        "velktag: error 14 (Out of string space) at the start: there is no memory even for the run's reserve of "
        "256 KiB, so nothing was read or written: free memory, or raise the memory limit (ulimit -v), and run "
        "again\n";
    long limit = LimitWithoutTheReserve(reserveFailure);
    // Without a limit the runs below would prove nothing, so the test fails here and does not pass
    // by accident.
    ASSERT_NE(limit, 0) << "no limit leaves the program loaded without its reserve";
    struct Setting {
        std::vector<std::string> env;
        int status;
        std::string warning;
    };
    // The last value ends in an escape byte, which the warning shows as "?" so that a setting
    // cannot send control codes to the terminal. Even this run without memory has to read the
    // setting and build that warning.
    const Setting settings[] = {
        {{}, 0, ""},
        {{"VELKTAG_EXIT_STATUS=0"}, 0, ""},
        {{"VELKTAG_EXIT_STATUS=1"}, 2, ""},
        {{"VELKTAG_EXIT_STATUS=y\x1b"}, 0,
         "velktag: warning: VELKTAG_EXIT_STATUS=y? is neither 0 nor 1, so the exit status stays 0: set it to 1 for "
         "0 tagged, 1 nothing written, 2 failed\n"},
    };
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.env.empty() ? "unset" : setting.env[0]);
        // A new directory for each setting, so the check that the file is unchanged does not rest
        // on the run before.
        BbsDirectory bbs(Schedule);
        std::vector<std::string> env = bbs.env();
        env.insert(env.end(), setting.env.begin(), setting.env.end());
        RunResult run = RunProgram({"/usr/bin/prlimit", "--as=" + std::to_string(limit), VelktagBinary, "/Z1"}, env);
        EXPECT_EQ(run.status, setting.status);
        EXPECT_EQ(run.out, reserveFailure);
        // The warning comes after the failure's own words, in the order that ordinary runs keep as
        // well.
        EXPECT_EQ(run.err, words + setting.warning);
        EXPECT_EQ(ReadBytes(bbs.file()), Schedule);
    }
}

// The usage and the version are no run: status 0 and nothing on standard
// error, whatever the setting.
TEST(RunWordsBothHosts, TheHelpWordsExitWithZero)
{
    for (const char* word : {"--help", "--version"}) {
        // The setting is 1, so a status of 0 is the program's answer and not the default that
        // hides failures. QXPATH is not set here either, and its absence must not bring a
        // complaint.
        RunResult run = RunVelktag({word}, {"VELKTAG_EXIT_STATUS=1"});
        EXPECT_EQ(run.status, 0) << word;
        EXPECT_EQ(run.err, "") << word;
    }
}

}  // namespace
