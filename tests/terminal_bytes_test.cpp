// The bytes the binary sends to a terminal, read raw off a pseudo-terminal
// of our own: every byte a file can show becomes the one character code
// page 437 shows for it (in UTF-8) or a stand-in, and no run on a terminal
// loads a character converter of the C library.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <iconv.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <sstream>

#include "test_support.h"

namespace {

// Runs a program with standard input and output on a new pseudo-terminal
// of 80 columns, raw, so that every byte the program writes is read back
// as it is; standard error goes to a file of the test's own.
RunResult RunOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    RunResult result;
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return result;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(master, TIOCSWINSZ, &size);
    int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    tcgetattr(terminal, &raw);
    cfmakeraw(&raw);
    tcsetattr(terminal, TCSANOW, &raw);
    char errName[] = "/tmp/vterrXXXXXX";
    int errFd = mkstemp(errName);
    unlink(errName);

    pid_t pid = StartProgram(args, env, terminal, terminal, errFd);
    close(terminal);
    // Read on while the program writes: the terminal holds only a few
    // kilobytes. The read fails (EIO) once no process holds the terminal.
    char buffer[4096];
    for (;;) {
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0)
            result.out.append(buffer, static_cast<size_t>(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    result.status = WaitForChild(pid);
    result.err = ReadFromStart(errFd);
    close(errFd);
    close(master);
    return result;
}

// Every byte a schedule line can carry to the screen: all but NUL (the
// reader drops it), Ctrl-Z (the end of the file) and CR, which is kept
// only after an LF.
std::string EveryShownByte()
{
    std::string bytes;
    for (int byte = 1; byte < 256; ++byte)
        if (byte != '\n' && byte != '\r' && byte != 26)
            bytes += static_cast<char>(byte);
    return bytes + "\n\r";
}

// The characters code page 437 shows for the control bytes 0 to 31 and 127.
const char* const ControlCharacters[32] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
};

// The byte's character in UTF-8 as the C library's own converter gives
// it, for the bytes from 128 on.
std::string ConvertedFromCodePage(unsigned char byte)
{
    iconv_t conversion = iconv_open("UTF-8", "CP437");
    if (conversion == reinterpret_cast<iconv_t>(-1))
        return "(no converter)";
    char in[1] = {static_cast<char>(byte)};
    char out[8];
    char* inAt = in;
    char* outAt = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    size_t done = iconv(conversion, &inAt, &inLeft, &outAt, &outLeft);
    iconv_close(conversion);
    if (done == static_cast<size_t>(-1))
        return "(not converted)";
    return std::string(out, sizeof out - outLeft);
}

std::string Utf8Character(unsigned char byte)
{
    if (byte < 32)
        return ControlCharacters[byte];
    if (byte == 127)
        return "⌂";
    if (byte < 127)
        return std::string(1, static_cast<char>(byte));
    return ConvertedFromCodePage(byte);
}

std::string StandIn(unsigned char byte)
{
    if (byte >= 32 && byte < 127)
        return std::string(1, static_cast<char>(byte));
    return byte == 0xC4 ? "-" : "?";
}

// The redirected output as a terminal should show it: its line ends as
// they are, each other byte by the locale's rule.
std::string AsShown(const std::string& redirected, bool utf8)
{
    std::string shown;
    size_t start = 0;
    for (size_t end; (end = redirected.find("\r\n", start)) != std::string::npos; start = end + 2) {
        for (size_t i = start; i < end; ++i) {
            unsigned char byte = static_cast<unsigned char>(redirected[i]);
            shown += utf8 ? Utf8Character(byte) : StandIn(byte);
        }
        shown += "\r\n";
    }
    return shown + redirected.substr(start);
}

std::string ScheduleWithCity(const std::string& city)
{
    return "NET=123\r\nNODE=45\r\nNAME=My BBS\r\nCITY=" + city + "\r\nAREA=919\r\n";
}

// A run on the real clock, so that the static build is tested too: the
// redirected run is repeated after the terminal's and the pair taken
// again when the date moved on in between.
struct RunPair {
    RunResult redirected;
    RunResult onTerminal;
    std::string fileAfterTerminal;
};

RunPair RunRedirectedAndOnTerminal(const std::string& schedule, const std::string& lang)
{
    RunPair pair;
    for (int tries = 0; tries < 3; ++tries) {
        BbsDirectory first(schedule, {"MBAG001.COM"});
        BbsDirectory second(schedule, {"MBAG001.COM"});
        std::vector<std::string> env{"LANG=" + lang, "TZ=UTC"};
        pair.redirected = RunProgram({VelktagBinary, "/Z1"}, {env[0], env[1], "QXPATH=" + first.dir.path});
        pair.onTerminal = RunOnTerminal({VelktagBinary, "/Z1"}, {env[0], env[1], "QXPATH=" + second.dir.path});
        pair.fileAfterTerminal = ReadBytes(second.file());
        if (ReadBytes(first.file()) == pair.fileAfterTerminal)
            break;
    }
    return pair;
}

// In a UTF-8 locale each byte is its code page 437 character, one cell,
// as the C library's converter has it; elsewhere (the C locale, one that
// is not installed) printable ASCII stays and one stand-in takes the
// cell. The file is written with the same bytes as redirected.
TEST(TerminalBytes, EveryByteAFileCanShowIsSentAsItsCharacter)
{
    struct Case {
        const char* lang;
        bool utf8;
    };
    const Case cases[] = {{"C.UTF-8", true}, {"C.utf8", true}, {"C", false}, {"POSIX", false},
                          {"xx_XX.UTF-8", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        RunPair pair = RunRedirectedAndOnTerminal(ScheduleWithCity("Raleigh" + EveryShownByte()), c.lang);
        ASSERT_NE(pair.redirected.out.find(Completed), std::string::npos) << pair.redirected.out;
        EXPECT_EQ(pair.onTerminal.status, 0) << pair.onTerminal.err;
        EXPECT_EQ(pair.onTerminal.out, AsShown(pair.redirected.out, c.utf8));
        EXPECT_NE(pair.fileAfterTerminal.find("\xAERaleigh" + EveryShownByte() + "\xAF\r\n"), std::string::npos);
    }
}

// The paths a traced run opened.
std::vector<std::string> OpenedPaths(const std::string& trace)
{
    std::vector<std::string> paths;
    std::regex opened("openat\\([^,]*, \"([^\"]*)\".*\\) = \\d+");
    std::istringstream lines(trace);
    std::smatch match;
    for (std::string line; std::getline(lines, line);)
        if (std::regex_search(line, match, opened))
            paths.push_back(match[1]);
    return paths;
}

// Neither a UTF-8 terminal nor one of another character set makes the run
// load a converter module of the C library, nor with it (in the static
// build) a second C library and its loader.
TEST(TerminalBytes, ARunOnATerminalLoadsNoConverter)
{
    for (const char* lang : {"C.UTF-8", "C"}) {
        SCOPED_TRACE(lang);
        BbsDirectory bbs(ScheduleWithCity("Raleigh\x01\xC4\xAE"), {"MBAG001.COM"});
        std::string trace = bbs.dir.path + "/trace";
        RunResult run = RunOnTerminal(
            {"/usr/bin/strace", "-f", "-qq", "-o", trace, "-e", "trace=openat", VelktagBinary, "/Z1"},
            {std::string("LANG=") + lang, "TZ=UTC", "QXPATH=" + bbs.dir.path});
        ASSERT_NE(run.out.find("Exiting successfully."), std::string::npos) << run.out << run.err;
        int libraries = 0;
        for (const std::string& path : OpenedPaths(ReadBytes(trace))) {
            EXPECT_FALSE(path.find("/gconv/") != std::string::npos && path.ends_with(".so")) << path;
            if (path.find("/libc.so") != std::string::npos || path.find("/ld-linux") != std::string::npos)
                ++libraries;
        }
        // The shared build's loader opens the C library once, at the start.
        EXPECT_LE(libraries, 1);
    }
}

}  // namespace
