// The drives and the current directory on Windows: the real drive letters,
// and the process's own current drive and directories.
#include "host/dos_names.h"

#include <windows.h>

#include "host/portable/dos_chars.h"
#include "host/portable/host_names.h"
#include "host/win32/win32_text.h"

namespace {

// The full path Windows gives for a name, or empty.
std::wstring FullPathOf(const std::wstring& name)
{
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0)
            return std::wstring();
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);
    }
}

}  // namespace

// QXDRIVE_X has no meaning here: a drive is one Windows has.
std::string HostDriveRoot(char drive)
{
    if (!IsDosLetter(drive))
        return std::string();
    std::string root{DosUpperCase(drive), ':', '\\'};
    UINT type = GetDriveTypeW(WideFromDos(root).c_str());
    return type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR ? std::string() : root;
}

// A current directory without a drive letter (a network path) leaves
// drive C current, as DOS always has a drive.
char DosCurrentDrive()
{
    std::wstring current = FullPathOf(L".");
    if (current.size() >= 2 && current[1] == L':' && current[0] < 128 && IsDosLetter(static_cast<char>(current[0])))
        return DosUpperCase(static_cast<char>(current[0]));
    return 'C';
}

// Windows keeps a current directory for every drive; "X:" names it. It is
// given in the host's own spelling, as on every host; a name with a
// character outside code page 437 cannot be given, and makes no drive.
bool HostCurrentDirectory(char, const std::string& root, std::string& directory)
{
    std::string full;
    bool named437 = DosFromWide(FullPathOf(WideFromDos(root.substr(0, 2))), full);
    if (!named437 || full.size() < 3 || DosUpperCase(full[0]) != root[0] || full.compare(1, 2, ":\\") != 0)
        return false;
    while (full.size() > 3 && full.back() == '\\')
        full.pop_back();
    directory = full.substr(2);
    return true;
}

std::string HostSpellingOf(const std::string& completedName)
{
    return completedName;
}
