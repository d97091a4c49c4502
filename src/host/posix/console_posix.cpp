// The console on a POSIX terminal or redirected output.
#include "host/console.h"

#include <langinfo.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <string_view>

#include "host/posix/posix_calls.h"

namespace {

bool onScreen = false;
bool utf8Screen = false;
uint16_t lineWidth = 80;

const char* const EndOfLine = "\r\n";

// The characters code page 437 shows for its bytes, in UTF-8: the control
// bytes (byte 0 is a blank cell), then the bytes from 128 on. A constant
// table of the program's own, so that no converter is loaded at run time.
constexpr std::string_view ControlGlyphs[32] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
};
constexpr std::string_view DeleteGlyph = "⌂";
constexpr std::string_view UpperGlyphs[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",
};

// What a terminal of any character set but UTF-8 is sent for a byte beyond
// printable ASCII: one stand-in cell, "-" for the line, "?" for any other,
// a blank for byte 0.
char AsciiStandIn(unsigned char byte)
{
    if (byte == 0)
        return ' ';
    return byte == 0xC4 ? '-' : '?';
}

// Every byte takes one character cell, and none can drive the terminal.
void AppendGlyph(std::string& bytes, unsigned char byte)
{
    if (byte >= 32 && byte < 127)  // printable ASCII: the same in every set
        bytes += static_cast<char>(byte);
    else if (!utf8Screen)
        bytes += AsciiStandIn(byte);
    else if (byte < 32)
        bytes += ControlGlyphs[byte];
    else if (byte == 127)
        bytes += DeleteGlyph;
    else
        bytes += UpperGlyphs[byte - 128];
}

// Whether the locale the operator set (or the C locale, where it is not
// installed) speaks UTF-8.
bool LocaleIsUtf8()
{
    std::setlocale(LC_CTYPE, "");
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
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
    SysIgnoreSignal(SIGPIPE);
    SysIgnoreSignal(SIGXFSZ);
    onScreen = SysIsTerminal(STDOUT_FILENO);
    lineWidth = 80;
    if (!onScreen)
        return;
    uint16_t columns = 0;
    if (SysTerminalColumns(STDOUT_FILENO, columns) == 0 && columns > 0)
        lineWidth = columns;
    utf8Screen = LocaleIsUtf8();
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
            AppendGlyph(bytes, byte);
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

void ConsoleErrorBytes(std::string_view line)
{
    WriteAll(STDERR_FILENO, line.data(), line.size());
}
