// The lookup of completed DOS names on the real drives of Windows. Of
// host_paths.h, only HostDriveRoot has a meaning here: the other calls hand
// POSIX paths and stat data, and the Win32 layer uses Win32LookUp instead.
#include "host/host_paths.h"

#include <windows.h>

#include <vector>

#include "host/dos_chars.h"
#include "host/dos_names.h"
#include "host/win32/win32_errors.h"
#include "host/win32/win32_paths.h"
#include "host/win32/win32_text.h"

namespace {

enum class Found { Yes, Missing, DirectoryGone, Failed };

DosStatus Status(uint16_t error)
{
    return DosStatus{error, error};
}

bool IsDirectory(const Win32Entry& entry)
{
    return (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The attributes of what the path names, of a link's target for a link.
// 0 or the Win32 error; a link that points nowhere is missing.
DWORD Probe(const std::wstring& path, Win32Entry& entry)
{
    entry = Win32Entry{};
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError();
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        HANDLE target = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (target == INVALID_HANDLE_VALUE)
            return GetLastError();
        BY_HANDLE_FILE_INFORMATION info;
        BOOL known = GetFileInformationByHandle(target, &info);
        DWORD error = known ? 0 : GetLastError();
        CloseHandle(target);
        if (!known)
            return error;
        attributes = info.dwFileAttributes;
    }
    entry.exists = true;
    entry.attributes = attributes;
    return 0;
}

bool IsMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool IsGoneDirectory(DWORD error)
{
    return error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY;
}

// What a look that ended with the error found (0: the entry).
Found FoundFor(DWORD error, DosStatus& status)
{
    if (error == 0)
        return Found::Yes;
    if (error == ERROR_FILE_NOT_FOUND)
        return Found::Missing;
    if (IsGoneDirectory(error))
        return Found::DirectoryGone;
    status = FailureForWin32Error(error, HostCall::Open);
    return Found::Failed;
}

// The entry with the lowest code page 437 name whose DOS form is the part.
Found ScanDirectory(const std::wstring& directory, const std::string& part, std::wstring& hostName,
                    DosStatus& status)
{
    WIN32_FIND_DATAW item;
    HANDLE listing = FindFirstFileExW(Win32Join(directory, L"*").c_str(), FindExInfoBasic, &item,
                                      FindExSearchNameMatch, nullptr, 0);
    if (listing == INVALID_HANDLE_VALUE)
        return FoundFor(GetLastError(), status);
    hostName.clear();
    std::string lowest;
    do {
        std::string name;
        if (DosFromWide(item.cFileName, name) && (hostName.empty() || name < lowest) && DosFormOf(name) == part) {
            lowest = name;
            hostName = item.cFileName;
        }
    } while (FindNextFileW(listing, &item));
    DWORD error = GetLastError();
    FindClose(listing);
    if (error != ERROR_NO_MORE_FILES) {
        status = FailureForWin32Error(error, HostCall::Open);
        return Found::Failed;
    }
    return hostName.empty() ? Found::Missing : Found::Yes;
}

// The entry of one DOS part in a directory: as given, then by a scan.
Found FindEntry(const std::wstring& directory, const std::string& part, std::wstring& hostName, Win32Entry& entry,
                DosStatus& status)
{
    hostName = WideFromDos(part);
    Found found = FoundFor(Probe(Win32Join(directory, hostName), entry), status);
    if (found != Found::Missing)
        return found;
    found = ScanDirectory(directory, part, hostName, status);
    if (found != Found::Yes)
        return found;
    return FoundFor(Probe(Win32Join(directory, hostName), entry), status);
}

// "C:\BBS\SCHEDULE.BBS" → {"BBS", "SCHEDULE.BBS"}, or false when the name
// is not a completed one.
bool SplitCompletedName(const std::string& name, std::vector<std::string>& parts)
{
    if (name.size() < 3 || !IsDosLetter(name[0]) || name[1] != ':' || name[2] != '\\')
        return false;
    parts.clear();
    size_t start = 3;
    while (start < name.size()) {
        size_t end = name.find('\\', start);
        if (end == std::string::npos)
            end = name.size();
        if (end > start)
            parts.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

// Walks the directory parts below the root, each found as FindEntry finds it.
DosStatus WalkDirectories(const std::vector<std::string>& parts, std::wstring& directory)
{
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        std::wstring hostName;
        Win32Entry entry;
        DosStatus failure;
        switch (FindEntry(directory, parts[i], hostName, entry, failure)) {
        case Found::Yes:
            if (!IsDirectory(entry))
                return Status(DosPathNotFound);
            directory = Win32Join(directory, hostName);
            break;
        case Found::Missing:
        case Found::DirectoryGone:
            return Status(DosPathNotFound);
        case Found::Failed:
            return failure;
        }
    }
    return DosStatus{};
}

}  // namespace

std::wstring Win32Join(const std::wstring& directory, const std::wstring& name)
{
    if (!directory.empty() && directory.back() == L'\\')
        return directory + name;
    return directory + L'\\' + name;
}

std::string HostDriveRoot(char drive)
{
    if (!IsDosLetter(drive))
        return std::string();
    std::string root{DosUpperCase(drive), ':', '\\'};
    UINT type = GetDriveTypeW(WideFromDos(root).c_str());
    return type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR ? std::string() : root;
}

DosStatus Win32LookUp(const std::string& completedName, bool lastMayBeMissing, std::wstring& path,
                      Win32Entry& entry)
{
    entry = Win32Entry{};
    std::vector<std::string> parts;
    if (!SplitCompletedName(completedName, parts))
        return Status(DosBadName);
    std::string root = HostDriveRoot(completedName[0]);
    if (root.empty())
        return Status(DosInvalidDrive);
    std::wstring directory = WideFromDos(root);
    if (parts.empty()) {
        DWORD error = Probe(directory, entry);
        if (error != 0)
            return IsMissing(error) ? Status(DosInvalidDrive) : FailureForWin32Error(error, HostCall::Open);
        path = directory;
        return DosStatus{};
    }

    // The whole name as given: one call when Windows knows it so.
    std::wstring given = WideFromDos(completedName);
    DWORD error = Probe(given, entry);
    if (error == 0) {
        path = given;
        return DosStatus{};
    }
    if (!IsMissing(error) && !IsGoneDirectory(error))
        return FailureForWin32Error(error, HostCall::Open);

    DosStatus walked = WalkDirectories(parts, directory);
    if (DosFailed(walked))
        return walked;
    std::wstring hostName;
    DosStatus failure;
    switch (FindEntry(directory, parts.back(), hostName, entry, failure)) {
    case Found::Yes:
        path = Win32Join(directory, hostName);
        return DosStatus{};
    case Found::Missing:
        entry = Win32Entry{};
        if (!lastMayBeMissing)
            return Status(DosFileNotFound);
        path = Win32Join(directory, WideFromDos(parts.back()));
        return DosStatus{};
    case Found::DirectoryGone:
        return Status(DosPathNotFound);
    case Found::Failed:
        break;
    }
    return failure;
}
