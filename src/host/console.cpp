#include "host/console.h"

#include <iconv.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <vector>

static bool OnScreen = false;
static uint16_t LineWidth = 80;
static iconv_t ToScreen = reinterpret_cast<iconv_t>(-1);

static bool ScreenConversionOpen()
{
    return ToScreen != reinterpret_cast<iconv_t>(-1);
}

void ConsoleStart()
{
    // A reader that went away (| head) or the file size limit must not end
    // the run: the write that meets them fails instead, and is dropped, or
    // on the schedule file answered as a full disk.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    OnScreen = isatty(STDOUT_FILENO) == 1;
    LineWidth = 80;
    if (!OnScreen)
        return;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        LineWidth = size.ws_col;
    // The terminal shows the code page 437 bytes in its own character set.
    std::setlocale(LC_CTYPE, "");
    std::string target = nl_langinfo(CODESET);
    target += "//TRANSLIT";
    ToScreen = iconv_open(target.c_str(), "CP437");
}

bool ConsoleIsScreen()
{
    return OnScreen;
}

uint16_t ConsoleWidth()
{
    return LineWidth;
}

// A refused or failed write is dropped: printing never reports an error.
static void WriteAll(const char* bytes, size_t count)
{
    while (count > 0) {
        ssize_t done = write(STDOUT_FILENO, bytes, count);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return;
        bytes += done;
        count -= static_cast<size_t>(done);
    }
}

static void WriteToScreen(const std::string& bytes)
{
    std::vector<char> shown(bytes.size() * 4 + 16);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* out = shown.data();
        size_t outLeft = shown.size();
        size_t converted = iconv(ToScreen, &in, &inLeft, &out, &outLeft);
        WriteAll(shown.data(), shown.size() - outLeft);
        if (converted == static_cast<size_t>(-1) && errno != E2BIG) {
            // A byte the terminal cannot show goes out as it is.
            WriteAll(in, 1);
            ++in;
            --inLeft;
        }
    }
}

void ConsoleWrite(const std::string& bytes)
{
    if (OnScreen && ScreenConversionOpen())
        WriteToScreen(bytes);
    else
        WriteAll(bytes.data(), bytes.size());
}

void ConsoleBell()
{
    WriteAll("\a", 1);
}

bool ConsoleCanWaitKey()
{
    return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

void ConsoleWaitKey()
{
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0)
        return;
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    char key;
    while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}
