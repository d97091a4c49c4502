// The console on Windows: a console window gets the code page 437 bytes as
// the UTF-16 characters they stand for; anything else gets the bytes.
#include "host/console.h"

#include <windows.h>

#include "host/win32/win32_text.h"

namespace {

bool onScreen = false;
uint16_t lineWidth = 80;

const char* const EndOfLine = "\r\n";

bool IsConsole(HANDLE handle)
{
    DWORD mode;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// Written through WriteFile, never the C runtime's text mode, so that
// redirected output is byte for byte. A failed write is dropped.
void WriteWhole(HANDLE output, const char* bytes, size_t count)
{
    while (count > 0) {
        DWORD done = 0;
        if (!WriteFile(output, bytes, static_cast<DWORD>(count), &done, nullptr) || done == 0)
            return;
        bytes += done;
        count -= done;
    }
}

// One character cell for each byte, as on a terminal: the character code
// page 437 shows for it, the control bytes' glyphs among them (a blank for
// byte 0), so no byte of a text can drive the console.
std::wstring ScreenText(const std::string& bytes)
{
    std::wstring shown = ScreenGlyphsOf(bytes);
    for (wchar_t& c : shown)
        if (c == L'\0')
            c = L' ';
    return shown;
}

void WriteToScreen(HANDLE output, const std::wstring& shown)
{
    const wchar_t* next = shown.data();
    size_t left = shown.size();
    while (left > 0) {
        DWORD done = 0;
        if (!WriteConsoleW(output, next, static_cast<DWORD>(left), &done, nullptr) || done == 0)
            return;
        next += done;
        left -= done;
    }
}

// A key that gives a character or a code of its own; a shift or lock key
// alone is none, as on a terminal.
bool IsKeyPress(const INPUT_RECORD& record)
{
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown)
        return false;
    switch (record.Event.KeyEvent.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
        return false;
    default:
        return true;
    }
}

}  // namespace

void ConsoleStart()
{
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    onScreen = IsConsole(output);
    lineWidth = 80;
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (onScreen && GetConsoleScreenBufferInfo(output, &screen)) {
        int columns = screen.srWindow.Right - screen.srWindow.Left + 1;
        if (columns > 0)
            lineWidth = static_cast<uint16_t>(columns);
    }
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
    if (!onScreen) {
        std::string bytes = lineEndBefore ? EndOfLine : "";
        bytes += text;
        if (lineEndAfter)
            bytes += EndOfLine;
        WriteWhole(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), bytes.size());
        return;
    }
    std::wstring shown = lineEndBefore ? L"\r\n" : L"";
    shown += ScreenText(text);
    if (lineEndAfter)
        shown += L"\r\n";
    WriteToScreen(GetStdHandle(STD_OUTPUT_HANDLE), shown);
}

// The program's own texts hold plain ASCII and their own line ends.
void ConsoleWriteAsIs(std::string_view bytes)
{
    if (onScreen)
        WriteToScreen(GetStdHandle(STD_OUTPUT_HANDLE), WideFromDos(std::string(bytes)));
    else
        WriteWhole(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), bytes.size());
}

void ConsoleBell()
{
    if (onScreen)
        WriteToScreen(GetStdHandle(STD_OUTPUT_HANDLE), L"\a");
    else
        WriteWhole(GetStdHandle(STD_OUTPUT_HANDLE), "\a", 1);
}

bool ConsoleCanWaitKey()
{
    return IsConsole(GetStdHandle(STD_INPUT_HANDLE)) && IsConsole(GetStdHandle(STD_OUTPUT_HANDLE));
}

void ConsoleWaitKey()
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved;
    if (!GetConsoleMode(input, &saved))
        return;
    SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
    INPUT_RECORD record;
    DWORD got = 0;
    while (ReadConsoleInputW(input, &record, 1, &got) && !(got == 1 && IsKeyPress(record))) {
    }
    SetConsoleMode(input, saved);
}

// A console window gets the words' code page 437 bytes as characters.
void ConsoleErrorLine(const std::string& words)
{
    HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    if (IsConsole(errors)) {
        WriteToScreen(errors, WideFromDos(words) + L"\r\n");
        return;
    }
    std::string line = words + "\n";
    WriteWhole(errors, line.data(), line.size());
}

void ConsoleErrorBytes(std::string_view line)
{
    WriteWhole(GetStdHandle(STD_ERROR_HANDLE), line.data(), line.size());
}
