// The binary on a real terminal: a tmux pane in a UTF-8 locale, read back
// as the operator would see it.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "test_support.h"

namespace {

const std::string Tmux = "/usr/bin/tmux";
const std::string Banner = "Official VELK software (v.04) - Appends a network tag to SCHEDULE.BBS";
const std::string PathWarning = "QX Path must be SET.  (EX: SET QXPATH=D:\\QX)";

std::string Repeated(const std::string& text, size_t times)
{
    std::string all;
    for (size_t i = 0; i < times; ++i)
        all += text;
    return all;
}

const std::string BoxLine = "\u2500";
const std::string TagHead = "~VELK Zone 1/919 -";
const std::string TagTail = " .J90278 .E1373 .B001 \u00abRaleigh\u00bb";

// What the pane's shell prints after the command, with its exit status.
const std::string EndMark = "[ended with status ";

// A tmux server of our own, on a socket in our own directory, with one
// pane of the given size that runs one command and stays on the screen
// after it ends. Only this server is killed at the end.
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
                                      "-c", "\"$@\"; printf '\\n" + EndMark + "%d]' $?", "sh"};
        args.insert(args.end(), command.begin(), command.end());
        RunResult started = Run(args);
        EXPECT_EQ(started.status, 0) << started.err;
    }

    ~TerminalPane() { Run({"kill-server"}); }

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

struct Bbs {
    TempDir dir;
    Bbs()
    {
        WriteBytes(dir.path + "/SCHEDULE.BBS", "NET=123\r\nNODE=45\r\nNAME=My BBS\r\nCITY=Raleigh\r\nAREA=919\r\n");
        WriteBytes(dir.path + "/MBAG001.COM", "");
    }
};

// The command that runs velktag in the pane on a fixed date.
std::vector<std::string> VelktagOn(const std::string& qxpath)
{
    return {"/usr/bin/env", "-i", "LANG=C.UTF-8", "TZ=UTC", "QXPATH=" + qxpath, "/usr/bin/faketime",
            "1990-10-05 12:00:00", VelktagBinary, "/Z1"};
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
TEST(Terminal, ReportShowsLineDrawingAndGuillemetsAndFitsThePaneWidth)
{
    struct Case {
        int columns;
        std::vector<std::string> tagLines;
    };
    const Case cases[] = {
        {120, {TagHead + TagTail}},
        {80, {TagHead + TagTail}},
        {49, {TagHead + TagTail}},
        {48, {TagHead, TagTail}},
        {30, {TagHead, TagTail}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("pane of " + std::to_string(c.columns) + " columns");
        Bbs bbs;
        TerminalPane pane(c.columns, 40, VelktagOn(bbs.dir.path));
        ASSERT_EQ(pane.WaitForExit(), "0");
        ASSERT_EQ(pane.Format("#{pane_width}"), std::to_string(c.columns));

        std::vector<std::string> expected{"", Banner, Repeated(BoxLine, 69), "123/45  -  Raleigh  -  10/05/1990", ""};
        expected.insert(expected.end(), c.tagLines.begin(), c.tagLines.end());
        expected.insert(expected.end(), {"", "Exiting successfully."});
        std::vector<std::string> lines = pane.Lines();
        EXPECT_EQ(lines, expected) << Joined(lines);
        // The code page 437 bytes never reach the terminal as they are.
        for (char byte : {'\xC4', '\xAE', '\xAF'})
            EXPECT_EQ(Joined(lines).find(byte), std::string::npos);
    }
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
    Bbs tagged;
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

}  // namespace
