// What Windows hands a program: its command line whole and an environment
// whose names are case-insensitive.
#include "host/dos_process.h"

#include <windows.h>

#include "host/win32/win32_owned.h"
#include "host/win32/win32_process.h"
#include "host/win32/win32_text.h"

namespace {

bool IsOpenHandle(HANDLE handle)
{
    DWORD flags = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetHandleInformation(handle, &flags);
}

}  // namespace

// A standard handle that is missing, or a value that no longer names an
// open handle (which a file opened later could be given), is set to NUL.
bool DosOpenStandardHandles()
{
    for (DWORD standard : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        if (IsOpenHandle(GetStdHandle(standard)))
            continue;
        OwnedHandle null(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr));
        if (!null.Valid() || !SetStdHandle(standard, null.handle))
            return false;
        null.Release();  // it is the standard handle now
    }
    return true;
}

// The tail is taken from the command line itself, not from the arguments
// the C runtime made of it.
void DosSetArguments(int, char**)
{
}

std::wstring CommandTailOf(const std::wstring& commandLine)
{
    size_t end;
    if (!commandLine.empty() && commandLine[0] == L'"') {
        end = commandLine.find(L'"', 1);
        end = end == std::wstring::npos ? commandLine.size() : end + 1;
    } else {
        end = commandLine.find_first_of(L" \t");
        if (end == std::wstring::npos)
            end = commandLine.size();
    }
    // The blank that ends the name is not the tail's, as on a host that
    // joins the arguments: "velktag /?" is the help word.
    if (end < commandLine.size() && (commandLine[end] == L' ' || commandLine[end] == L'\t'))
        ++end;
    return commandLine.substr(end);
}

// A character without a code page 437 form stands as "?".
std::string DosCommandTail()
{
    std::string tail;
    DosFromWide(CommandTailOf(GetCommandLineW()), tail);
    return tail;
}

std::string DosEnvironment(const std::string& name)
{
    std::wstring wideName = WideFromDos(name);
    std::wstring value(256, L'\0');
    for (;;) {
        DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0)
            return std::string();
        if (length < value.size()) {
            value.resize(length);
            break;
        }
        value.resize(length);
    }
    std::string bytes;
    DosFromWide(value, bytes);
    return bytes;
}

size_t DosEnvironmentInto(const char* name, char* buffer, size_t size)
{
    // The ANSI form needs no conversion buffer of ours; the settings read
    // so are plain ASCII.
    char value[64];
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    if (length == 0 || size == 0)
        return 0;
    // Longer than any setting read so: a value that is none of them.
    if (length >= sizeof value) {
        buffer[0] = '?';
        return 1;
    }
    size_t taken = length < size ? length : size;
    for (size_t i = 0; i < taken; ++i)
        buffer[i] = value[i];
    return taken;
}
