// The binary on a real terminal: a tmux pane, in a UTF-8 locale and in
// locales without the code page's characters, read back as the operator
// would see it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "test_support.h"

namespace {

const std::string Tmux = "/usr/bin/tmux";
const std::string PathWarning = "QX Path must be SET.  (EX: SET QXPATH=D:\\QX)";

std::string Repeated(const std::string& text, size_t times)
{
    std::string all;
    for (size_t i = 0; i < times; ++i)
        all += text;
    return all;
}

const std::string TagHead = "~VELK Zone 1/919 -";

// How a locale shows the bytes of the report beyond ASCII: one character
// cell each, a stand-in where its character set has no such character.
struct Locale {
    const char* lang;
    std::string boxLine;   // byte 196
    std::string open;      // byte 174
    std::string close;     // byte 175
};
const Locale Locales[] = {
    {"C.UTF-8", "\u2500", "\u00ab", "\u00bb"},
    {"C", "-", "?", "?"},
    {"xx_XX.UTF-8", "-", "?", "?"},  // not installed: the C locale stays
};

std::string TagTail(const Locale& locale, const std::string& city = "Raleigh")
{
    return " .J90278 .E1373 .B001 " + locale.open + city + locale.close;
}

// What the pane's shell prints after the command, with its exit status.
const std::string EndMark = "[ended with status ";

// A tmux server of our own, on a socket in our own directory, with one
// pane of the given size that runs one command and stays on the screen
// after it ends; the command's standard error goes to a file of its own.
// Only this server is killed at the end.
struct TerminalPane {
    TempDir dir;
    std::string socket = dir.path + "/tmux";

    TerminalPane(int columns, int rows, const std::vector<std::string>& command)
    {
        WriteBytes(dir.path + "/tmux.conf", "set -g remain-on-exit on\nset -g status off\n");
        // The end of the command is read off the screen: tmux can miss the
        // exit of a pane's process that ends at once, and would then wait
        // for it for ever.
        std::vector<std::string> args{"-f", dir.path + "/tmux.conf", "new-session", "-d", "-x",
                                      std::to_string(columns), "-y", std::to_string(rows), "--", "/bin/sh",
                                      "-c", "\"$@\" 2>'" + dir.path + "/stderr'; printf '\\n" + EndMark + "%d]' $?", "sh"};
        args.insert(args.end(), command.begin(), command.end());
        RunResult started = Run(args);
        EXPECT_EQ(started.status, 0) << started.err;
    }

    ~TerminalPane() { Run({"kill-server"}); }

    std::string Errors() const { return ReadBytes(dir.path + "/stderr"); }

    RunResult Run(const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv{Tmux, "-u", "-S", socket};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=" + dir.path, "TERM=xterm"});
    }

    std::string Format(const std::string& format) const
    {
        std::string value = Run({"display-message", "-p", format}).out;
        return value.substr(0, value.find('\n'));
    }

    // The pane's lines as written, from the top of its history (tmux's
    // notice of the ended command scrolls the first line into it), a line
    // wrapped by the terminal joined again.
    std::vector<std::string> Screen() const
    {
        std::istringstream text(Run({"capture-pane", "-p", "-J", "-S", "-"}).out);
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }

    // Waits until the command has ended and gives its exit status.
    std::string WaitForExit() const
    {
        for (int tries = 0; tries < 500; ++tries) {
            for (const std::string& line : Screen())
                if (line.rfind(EndMark, 0) == 0)
                    return line.substr(EndMark.size(), line.find(']') - EndMark.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "still running";
    }

    // The command's output: the screen without the end mark, tmux's notice
    // and the empty rows below.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : Screen()) {
            if (line.rfind(EndMark, 0) == 0)
                break;
            lines.push_back(line);
        }
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
        return lines;
    }
};

// The command that runs velktag in the pane on a fixed date.
std::vector<std::string> VelktagOn(const std::string& qxpath, const std::string& lang = "C.UTF-8")
{
    std::vector<std::string> argv{"/usr/bin/env", "-i", "LANG=" + lang, "TZ=UTC", "QXPATH=" + qxpath};
    std::vector<std::string> faked = AtNoonOf("1990-10-05");
    argv.insert(argv.end(), faked.begin(), faked.end());
    argv.insert(argv.end(), {VelktagBinary, "/Z1"});
    return argv;
}

std::vector<std::string> ReportLines(const Locale& locale, const std::string& summary,
                                     const std::vector<std::string>& tagLines)
{
    std::vector<std::string> lines{"", ExpectedBanner, Repeated(locale.boxLine, 69), summary, ""};
    lines.insert(lines.end(), tagLines.begin(), tagLines.end());
    lines.insert(lines.end(), {"", "Exiting successfully."});
    return lines;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const auto& line : lines)
        all += line + "\n";
    return all;
}

// The fit rule follows the pane's width: the tag is 49 characters, its
// head 18; a tail that does not fit the rest of the line starts its own.
// Each byte is one cell in every locale, so the fit is the same in all.
TEST(Terminal, ReportShowsLineDrawingAndGuillemetsAndFitsThePaneWidth)
{
    struct Case {
        int columns;
        bool oneLine;
    };
    const Case cases[] = {{120, true}, {80, true}, {49, true}, {48, false}, {30, false}};
    for (const Locale& locale : Locales) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(locale.lang) + ", pane of " + std::to_string(c.columns) + " columns");
            BbsDirectory bbs(Schedule, {"MBAG001.COM"});
            TerminalPane pane(c.columns, 40, VelktagOn(bbs.dir.path, locale.lang));
            ASSERT_EQ(pane.WaitForExit(), "0");
            ASSERT_EQ(pane.Format("#{pane_width}"), std::to_string(c.columns));

            std::vector<std::string> tagLines{TagHead + TagTail(locale)};
            if (!c.oneLine)
                tagLines = {TagHead, TagTail(locale)};
            std::vector<std::string> lines = pane.Lines();
            EXPECT_EQ(lines, ReportLines(locale, "123/45  -  Raleigh  -  10/05/1990", tagLines)) << Joined(lines);
            // The code page 437 bytes never reach the terminal as they are.
            for (char byte : {'\xC4', '\xAE', '\xAF'})
                EXPECT_EQ(Joined(lines).find(byte), std::string::npos);
        }
    }
}

// A city that would set the window's title and clear the screen, and every
// other control byte a line can hold (not NUL, dropped; not Ctrl-Z, the end
// of the file; CR only after an LF, where it does not end the line).
const std::string ControlCity = "Ral\x1B]0;TITLE\a\x1B[2J\x1B[Heigh"
                                "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0B\x0C\x0E\x0F"
                                "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1B\x1C\x1D\x1E\x1F\x7F\n\r";
const std::string ControlCityGlyphs = "Ral←]0;TITLE•←[2J←[Heigh"
                                      "☺☻♥♦♣♠•◘○♂♀♫☼"
                                      "►◄↕‼¶§▬↨↑↓←∟↔▲▼⌂◙♪";

// Every byte from the file is shown as the glyph it stands for, one cell
// each, and none of them drives the terminal: the title stays, the screen
// keeps the lines above, and the tag's tail fits as its bytes count.
TEST(Terminal, ControlBytesOfTheFileAreShownAsTheirGlyphsOneCellEach)
{
    struct Case {
        const Locale& locale;
        std::string city;
    };
    const Case cases[] = {
        {Locales[0], ControlCityGlyphs},
        {Locales[1], "Ral?]0;TITLE??[2J?[Heigh" + std::string(31, '?')},
    };
    for (const Case& c : cases) {
        BbsDirectory bbs(Schedule, {"MBAG001.COM"});
        WriteBytes(bbs.dir.path + "/SCHEDULE.BBS",
                   "NET=123\r\nNODE=45\r\nNAME=My BBS\r\nCITY=" + ControlCity + "\r\nAREA=919\r\n");
        int tagWidth = static_cast<int>(TagHead.size() + TagTail(Locales[1], ControlCity).size());
        for (int columns : {tagWidth, tagWidth - 1}) {
            SCOPED_TRACE(std::string(c.locale.lang) + ", pane of " + std::to_string(columns) + " columns");
            TerminalPane pane(columns, 40, VelktagOn(bbs.dir.path, c.locale.lang));
            ASSERT_EQ(pane.WaitForExit(), "0");
            std::vector<std::string> tagLines{TagHead + TagTail(c.locale, c.city)};
            if (columns < tagWidth)
                tagLines = {TagHead, TagTail(c.locale, c.city)};
            std::vector<std::string> lines = pane.Lines();
            EXPECT_EQ(lines, ReportLines(c.locale, "123/45  -  " + c.city + "  -  10/05/1990", tagLines))
                << Joined(lines);
            EXPECT_NE(pane.Format("#{pane_title}"), "TITLE");
            // The file is written back for the next run; put it back.
            WriteBytes(bbs.dir.path + "/SCHEDULE.BBS",
                       "NET=123\r\nNODE=45\r\nNAME=My BBS\r\nCITY=" + ControlCity + "\r\nAREA=919\r\n");
        }
    }
}

// Redirected, the same run's output keeps the file's bytes as they are; the
// line is 80 wide, so the tail has a line of its own.
TEST(Terminal, RedirectedOutputKeepsTheControlBytesOfTheFile)
{
    BbsDirectory bbs(Schedule, {"MBAG001.COM"});
    WriteBytes(bbs.dir.path + "/SCHEDULE.BBS",
               "NET=123\r\nNODE=45\r\nNAME=My BBS\r\nCITY=" + ControlCity + "\r\nAREA=919\r\n");
    RunResult run = RunVelktagOn("1990-10-05", {"/Z1"}, {"QXPATH=" + bbs.dir.path, "LANG=C.UTF-8"});
    EXPECT_NE(run.out.find("\r\n123/45  -  " + ControlCity + "  -  10/05/1990\r\n"), std::string::npos);
    EXPECT_NE(run.out.find("\r\n~VELK Zone 1/919 -\r\n .J90278 .E1373 .B001 \xAE" + ControlCity + "\xAF\r\n"),
              std::string::npos);
}

// The bell sounds but takes no place on the screen: the warning's text
// stands at the first column with nothing before it.
TEST(Terminal, BellOfAWarningLeavesNoGlyph)
{
    struct Case {
        const char* what;
        std::string qxpath;
        std::string warning;
    };
    BbsDirectory tagged(Schedule, {"MBAG001.COM"});
    WriteBytes(tagged.dir.path + "/SCHEDULE.BBS",
               "NET=123\r\nNODE=45\r\nNAME=My BBS ~VELK Zone 1/919 -\r\nCITY=Raleigh\r\nAREA=919\r\n");
    const Case cases[] = {
        {"no directory", "", PathWarning},
        {"tag present", tagged.dir.path,
         "~VELK line is already present, please make a fresh copy of your SCHEDULE file    back onto SCHEDULE.BBS."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerminalPane pane(200, 10, VelktagOn(c.qxpath));
        ASSERT_EQ(pane.WaitForExit(), "0");
        std::vector<std::string> lines = pane.Lines();
        EXPECT_EQ(lines, (std::vector<std::string>{"", c.warning})) << Joined(lines);
        for (const std::string& glyph : {std::string("\a"), std::string("^G"), std::string("\u2407")})
            EXPECT_EQ(Joined(lines).find(glyph), std::string::npos);
    }
}

// The untrapped report on the console waits for one key before the program
// ends. A 51st line stops the reading with the file open, and strace makes
// its close at the end of the run fail.
TEST(Terminal, AFailureWhileEndingTheRunWaitsForAKey)
{
    std::string schedule = Schedule;
    for (int i = 0; i < 51; ++i)
        schedule += "LINE=" + std::to_string(i) + "\r\n";
    BbsDirectory bbs(schedule);
    const std::string prompt = "Hit any key to return to system";
    TerminalPane pane(80, 10,
                      {"/usr/bin/env", "-i", "LANG=C.UTF-8", "QXPATH=" + bbs.dir.path, "ASAN_OPTIONS=detect_leaks=0",
                       "/usr/bin/strace", "-qq", "-o", "/dev/null", "-P", bbs.file(), "-e",
                       "inject=close:error=EIO", VelktagBinary, "/Z1"});
    bool prompted = false;
    for (int tries = 0; tries < 500 && !prompted; ++tries) {
        std::vector<std::string> screen = pane.Screen();
        prompted = std::find(screen.begin(), screen.end(), prompt) != screen.end();
        if (!prompted)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(prompted) << Joined(pane.Screen());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const std::string& line : pane.Screen())
        EXPECT_NE(line.rfind(EndMark, 0), 0u) << "the program ended without a key";
    // The words come before the wait.
    EXPECT_NE(pane.Errors().find("velktag: error 57 (Device I/O error) while ending the run (closing "),
              std::string::npos)
        << pane.Errors();
    pane.Run({"send-keys", "x"});
    ASSERT_EQ(pane.WaitForExit(), "0");
    EXPECT_EQ(pane.Lines(), (std::vector<std::string>{"", "Aborting with error 9", "",
                                                      "Device I/O error while ending the run", prompt}))
        << Joined(pane.Lines());
    EXPECT_EQ(ReadBytes(bbs.file()), schedule);
}

}  // namespace
