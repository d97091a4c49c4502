// The console on a POSIX terminal or redirected output.
#include "host/console.h"

#include <iconv.h>
#include <langinfo.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>

#include <clocale>

#include "host/posix/posix_calls.h"

namespace {

bool onScreen = false;
uint16_t lineWidth = 80;

const char* const EndOfLine = "\r\n";

// What the terminal is sent for each byte of a text, so that every byte
// takes one character cell and none can drive the terminal.
std::string screenGlyphs[256];

// The characters code page 437 shows for the control bytes; byte 0 is a
// blank cell.
const char* const ControlGlyphs[32] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
};
const char* const DeleteGlyph = "⌂";

std::string Converted(iconv_t conversion, const std::string& text)
{
    if (conversion == reinterpret_cast<iconv_t>(-1))
        return "";
    iconv(conversion, nullptr, nullptr, nullptr, nullptr);
    char shown[16];
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* out = shown;
    size_t outLeft = sizeof shown;
    if (iconv(conversion, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) ||
        iconv(conversion, nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1))
        return "";
    return std::string(shown, sizeof shown - outLeft);
}

// The character code page 437 shows for the byte, in UTF-8; empty when it
// cannot be had.
std::string CodePageGlyph(iconv_t fromCodePage, int byte)
{
    if (byte < 32)
        return ControlGlyphs[byte];
    if (byte == 127)
        return DeleteGlyph;
    return Converted(fromCodePage, std::string(1, static_cast<char>(byte)));
}

// Whether the bytes are one character of the locale that takes one cell.
bool IsOneCell(const std::string& shown)
{
    mbstate_t state{};
    wchar_t character;
    size_t used = mbrtowc(&character, shown.data(), shown.size(), &state);
    return used == shown.size() && wcwidth(character) == 1;
}

// The byte's glyph in the locale's character set, or one stand-in
// character where the set has none: "-" for the line, "?" for the rest.
std::string ScreenGlyph(iconv_t fromCodePage, iconv_t toScreen, int byte)
{
    // Printable ASCII is itself in every character set a locale can have.
    if (byte >= 32 && byte < 127)
        return std::string(1, static_cast<char>(byte));
    std::string shown = Converted(toScreen, CodePageGlyph(fromCodePage, byte));
    if (IsOneCell(shown))
        return shown;
    return byte == 0xC4 ? "-" : "?";
}

void TakeScreenGlyphs()
{
    std::setlocale(LC_CTYPE, "");
    iconv_t fromCodePage = iconv_open("UTF-8", "CP437");
    iconv_t toScreen = iconv_open(nl_langinfo(CODESET), "UTF-8");
    for (int byte = 0; byte < 256; ++byte)
        screenGlyphs[byte] = ScreenGlyph(fromCodePage, toScreen, byte);
    for (iconv_t conversion : {fromCodePage, toScreen})
        if (conversion != reinterpret_cast<iconv_t>(-1))
            iconv_close(conversion);
}

// A refused or failed write is dropped: printing never reports an error.
void WriteAll(int fd, const char* bytes, size_t count)
{
    while (count > 0) {
        size_t done = 0;
        if (SysWrite(fd, bytes, count, done) != 0 || done == 0)
            return;
        bytes += done;
        count -= done;
    }
}

}  // namespace

void ConsoleStart()
{
    // A reader that went away (| head) or the file size limit must not end
    // the run: the write that meets them fails instead, and is dropped, or
    // on the schedule file answered as a full disk.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    onScreen = SysIsTerminal(STDOUT_FILENO);
    lineWidth = 80;
    if (!onScreen)
        return;
    uint16_t columns = 0;
    if (SysTerminalColumns(STDOUT_FILENO, columns) == 0 && columns > 0)
        lineWidth = columns;
    TakeScreenGlyphs();
}

bool ConsoleIsScreen()
{
    return onScreen;
}

uint16_t ConsoleWidth()
{
    return lineWidth;
}

void ConsoleWrite(const std::string& text, bool lineEndBefore, bool lineEndAfter)
{
    std::string bytes = lineEndBefore ? EndOfLine : "";
    if (onScreen) {
        for (unsigned char byte : text)
            bytes += screenGlyphs[byte];
    } else {
        bytes += text;
    }
    if (lineEndAfter)
        bytes += EndOfLine;
    WriteAll(STDOUT_FILENO, bytes.data(), bytes.size());
}

void ConsoleWriteAsIs(std::string_view bytes)
{
    WriteAll(STDOUT_FILENO, bytes.data(), bytes.size());
}

void ConsoleBell()
{
    WriteAll(STDOUT_FILENO, "\a", 1);
}

bool ConsoleCanWaitKey()
{
    return SysIsTerminal(STDIN_FILENO) && SysIsTerminal(STDOUT_FILENO);
}

void ConsoleWaitKey()
{
    termios saved{};
    if (SysGetTerminal(STDIN_FILENO, saved) != 0)
        return;
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    SysSetTerminal(STDIN_FILENO, raw);
    char key;
    size_t got = 0;
    SysRead(STDIN_FILENO, &key, 1, got);
    SysSetTerminal(STDIN_FILENO, saved);
}

void ConsoleErrorLine(const std::string& words)
{
    std::string line = words + "\n";
    WriteAll(STDERR_FILENO, line.data(), line.size());
}
