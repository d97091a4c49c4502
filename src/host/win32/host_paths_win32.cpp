// The lookup of completed names on the real drives of Windows: the host's
// own spelling first, the rules for DOS spellings only after it. Of
// host_paths.h, only HostDriveRoot has a meaning here: the other calls hand
// POSIX paths and stat data, and the Win32 layer uses Win32LookUp instead.
#include "host/host_paths.h"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "host/dos_chars.h"
#include "host/dos_names.h"
#include "host/win32/win32_errors.h"
#include "host/win32/win32_paths.h"
#include "host/win32/win32_text.h"

namespace {

enum class Found { Yes, Missing, Ambiguous, DirectoryGone, Refused, Failed };

// What the DOS rules have taken of one lookup.
struct DosRules {
    size_t length = 0;  // the completed DOS name of the parts they took: "C:", each "\" and cut; 0 for none
    DosStatus refusal;  // the answer for a part they refuse
};

// A literal path: Windows takes every name in it as it stands.
const std::wstring LiteralPrefix = L"\\\\?\\";

DosStatus Status(uint16_t error)
{
    return DosStatus{error, error};
}

bool IsDirectory(const Win32Entry& entry)
{
    return (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsGoneDirectory(DWORD error)
{
    return error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY;
}

// Whether Windows can hold the name at all: no control character and none
// of <>:"/\|?* (a ":" would name a stream of the file before it).
bool WindowsCanHold(const std::wstring& name)
{
    if (name.empty())
        return false;
    for (wchar_t c : name)
        if (c < 32 || std::wcschr(L"<>:\"/\\|?*", c) != nullptr)
            return false;
    return true;
}

// The attributes of an entry with these, a link looked through: 0 or the
// Win32 error. A link that leads nowhere is missing.
DWORD AttributesOf(const std::wstring& path, DWORD attributes, Win32Entry& entry)
{
    entry = Win32Entry{};
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        BY_HANDLE_FILE_INFORMATION info;
        if (DWORD error = InfoThroughLink(path, info))
            return IsGoneDirectory(error) ? ERROR_FILE_NOT_FOUND : error;
        attributes = info.dwFileAttributes;
    }
    entry = Win32Entry{true, attributes};
    return 0;
}

// The entry as the directory lists it.
DWORD EntryOf(const std::wstring& directory, const WIN32_FIND_DATAW& item, Win32Entry& entry)
{
    return AttributesOf(Win32Join(directory, item.cFileName), item.dwFileAttributes, entry);
}

// Asks Windows for one name in a directory: 0 and the entry as it is
// spelt there, or the Win32 error.
DWORD LookAt(const std::wstring& directory, const std::wstring& name, WIN32_FIND_DATAW& item)
{
    HANDLE found = FindFirstFileExW(Win32Join(directory, name).c_str(), FindExInfoStandard, &item,
                                    FindExSearchNameMatch, nullptr, 0);
    if (found == INVALID_HANDLE_VALUE)
        return GetLastError();
    FindClose(found);
    return 0;
}

// What one read of a directory offers a spelling.
struct Candidates {
    bool exact = false;  // spelt so after all
    WIN32_FIND_DATAW sameName{};
    size_t sameNames = 0;
    WIN32_FIND_DATAW sameCut{};
    size_t sameCuts = 0;
};

// Reads the directory once: 0 and the candidates, or the Win32 error. An
// entry matches a spelling by its name or by its short name; the cut is
// compared with the name alone.
DWORD ReadCandidates(const std::wstring& directory, const std::wstring& spelling, const std::wstring& cut,
                     Candidates& found)
{
    WIN32_FIND_DATAW item;
    HANDLE listing = FindFirstFileExW(Win32Join(directory, L"*").c_str(), FindExInfoStandard, &item,
                                      FindExSearchNameMatch, nullptr, 0);
    if (listing == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? 0 : error;  // a root without entries
    }
    do {
        std::wstring name = item.cFileName;
        if (name == spelling) {
            found.exact = true;
            found.sameName = item;
        } else if (SameNameIgnoringCase(name, spelling) || SameNameIgnoringCase(item.cAlternateFileName, spelling)) {
            found.sameName = item;
            ++found.sameNames;
        } else if (SameNameIgnoringCase(name, cut)) {
            found.sameCut = item;
            ++found.sameCuts;
        }
    } while (FindNextFileW(listing, &item));
    DWORD error = GetLastError();
    FindClose(listing);
    return error == ERROR_NO_MORE_FILES ? 0 : error;
}

// The rules in their order over what the read offered. seen: Windows
// found the spelling, spelt otherwise.
Found ChooseEntry(const Candidates& candidates, bool seen, bool dosPart, const std::wstring& cut, DosRules& rules,
                  WIN32_FIND_DATAW& item)
{
    if (candidates.exact || candidates.sameNames == 1) {
        item = candidates.sameName;
        return Found::Yes;
    }
    if (candidates.sameNames > 1)
        return Found::Ambiguous;
    // What Windows found by a likeness the listing does not show is the
    // only one: the listing shows no other.
    if (seen)
        return Found::Yes;
    if (!dosPart)
        return Found::Refused;
    rules.length = (rules.length == 0 ? 2 : rules.length) + 1 + cut.size();
    if (rules.length > LongestDosName)
        return Found::Refused;
    if (candidates.sameCuts == 1) {
        item = candidates.sameCut;
        return Found::Yes;
    }
    std::wstring made = cut.substr(0, MAX_PATH - 1);  // what a create makes
    made.copy(item.cFileName, made.size());
    item.cFileName[made.size()] = L'\0';
    return candidates.sameCuts > 1 ? Found::Ambiguous : Found::Missing;
}

Found FailedWith(DWORD error, DosStatus& status)
{
    status = FailureForWin32Error(error, HostCall::Open);
    return Found::Failed;
}

// What a look at the chosen entry answers.
Found FoundFor(DWORD error, DosStatus& status)
{
    if (error == 0)
        return Found::Yes;
    if (error == ERROR_FILE_NOT_FOUND)
        return Found::Missing;
    if (IsGoneDirectory(error))
        return Found::DirectoryGone;
    return FailedWith(error, status);
}

// A directory Windows lets the program pass through but not list: the
// spelling is taken as Windows finds it, as no read can tell more.
Found FindUnlisted(const std::wstring& directory, const std::wstring& spelling, std::wstring& hostName,
                   Win32Entry& entry, DosStatus& status)
{
    std::wstring path = Win32Join(directory, spelling);
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FoundFor(GetLastError(), status);
    hostName = spelling;
    return FoundFor(AttributesOf(path, attributes, entry), status);
}

// Finds the host entry of one part in a directory: as spelt, else by the
// rules over one read of the directory.
Found FindPart(const std::wstring& directory, const std::string& part, DosRules& rules, std::wstring& hostName,
               Win32Entry& entry, DosStatus& status)
{
    std::wstring spelling = WideFromDos(part);
    WIN32_FIND_DATAW item{};
    bool seen = false;
    if (WindowsCanHold(spelling)) {
        DWORD error = LookAt(directory, spelling, item);
        if (error == ERROR_ACCESS_DENIED)
            return FindUnlisted(directory, spelling, hostName, entry, status);
        if (error == 0 && spelling == item.cFileName) {
            hostName = spelling;
            return FoundFor(EntryOf(directory, item, entry), status);
        }
        if (IsGoneDirectory(error))
            return Found::DirectoryGone;
        if (error != 0 && error != ERROR_FILE_NOT_FOUND)
            return FailedWith(error, status);
        seen = error == 0;
    }

    std::string cut;
    bool dosPart = DosCutOf(part, cut);
    std::wstring wideCut = dosPart ? WideFromDos(cut) : std::wstring();
    Candidates candidates;
    DWORD error = ReadCandidates(directory, spelling, wideCut, candidates);
    if (IsGoneDirectory(error))
        return Found::DirectoryGone;
    if (error != 0)
        return FailedWith(error, status);
    Found found = ChooseEntry(candidates, seen, dosPart, wideCut, rules, item);
    hostName = item.cFileName;
    if (found != Found::Yes)
        return found;
    return FoundFor(EntryOf(directory, item, entry), status);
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

// Walks the directory parts below the root, each found as FindPart finds it.
DosStatus WalkDirectories(const std::vector<std::string>& parts, size_t count, DosRules& rules,
                          std::wstring& directory)
{
    for (size_t i = 0; i < count; ++i) {
        std::wstring hostName;
        Win32Entry entry;
        DosStatus failure;
        switch (FindPart(directory, parts[i], rules, hostName, entry, failure)) {
        case Found::Yes:
            if (!IsDirectory(entry))
                return Status(DosPathNotFound);
            directory = Win32Join(directory, hostName);
            break;
        case Found::Missing:
        case Found::Ambiguous:
        case Found::DirectoryGone:
            return Status(DosPathNotFound);
        case Found::Refused:
            return rules.refusal;
        case Found::Failed:
            return failure;
        }
    }
    return DosStatus{};
}

// The last part, found in its directory.
DosStatus FinishLookUp(const std::vector<std::string>& parts, const std::wstring& directory, bool lastMayBeMissing,
                       DosRules& rules, std::wstring& path, Win32Entry& entry)
{
    std::wstring hostName;
    DosStatus failure;
    switch (FindPart(directory, parts.back(), rules, hostName, entry, failure)) {
    case Found::Yes:
        path = Win32Join(directory, hostName);
        return DosStatus{};
    case Found::Missing:
        entry = Win32Entry{};
        if (!lastMayBeMissing)
            return Status(DosFileNotFound);
        path = Win32Join(directory, hostName);
        return DosStatus{};
    case Found::Ambiguous:
        entry = Win32Entry{};
        return Status(lastMayBeMissing ? DosAccessDenied : DosFileNotFound);
    case Found::DirectoryGone:
        return Status(DosPathNotFound);
    case Found::Refused:
        return rules.refusal;
    case Found::Failed:
        break;
    }
    return failure;
}

// The literal root of the drive of a completed name, and its parts.
DosStatus RootAndParts(const std::string& completedName, std::wstring& root, std::vector<std::string>& parts)
{
    if (!SplitCompletedName(completedName, parts))
        return Status(DosBadName);
    std::string drive = HostDriveRoot(completedName[0]);
    if (drive.empty())
        return Status(DosInvalidDrive);
    root = LiteralPrefix + WideFromDos(drive);
    return DosStatus{};
}

DosStatus LookUpRoot(const std::wstring& root, std::wstring& path, Win32Entry& entry)
{
    DWORD attributes = GetFileAttributesW(root.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || IsGoneDirectory(error) || error == ERROR_NOT_READY)
            return Status(DosInvalidDrive);
        return FailureForWin32Error(error, HostCall::Open);
    }
    entry = Win32Entry{true, attributes};
    path = root;
    return DosStatus{};
}

}  // namespace

std::wstring Win32Join(const std::wstring& directory, const std::wstring& name)
{
    if (!directory.empty() && directory.back() == L'\\')
        return directory + name;
    return directory + L'\\' + name;
}

bool SameNameIgnoringCase(const std::wstring& one, const std::wstring& other)
{
    return !one.empty() && CompareStringOrdinal(one.data(), static_cast<int>(one.size()), other.data(),
                                                static_cast<int>(other.size()), TRUE) == CSTR_EQUAL;
}

uint32_t InfoThroughLink(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info)
{
    HANDLE target = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE)
        return GetLastError();
    BOOL known = GetFileInformationByHandle(target, &info);
    DWORD error = known ? 0 : GetLastError();
    CloseHandle(target);
    return error;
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
    std::wstring root;
    std::vector<std::string> parts;
    DosStatus named = RootAndParts(completedName, root, parts);
    if (DosFailed(named))
        return named;
    if (parts.empty())
        return LookUpRoot(root, path, entry);
    DosRules rules{0, Status(DosBadName)};
    std::wstring directory = root;
    DosStatus walked = WalkDirectories(parts, parts.size() - 1, rules, directory);
    if (DosFailed(walked))
        return walked;
    std::wstring found;
    DosStatus status = FinishLookUp(parts, directory, lastMayBeMissing, rules, found, entry);
    if (!DosFailed(status))
        path = found;
    return status;
}

DosStatus Win32SearchDirectory(const std::string& completedPattern, std::wstring& directory)
{
    std::wstring root;
    std::vector<std::string> parts;
    DosStatus named = RootAndParts(completedPattern, root, parts);
    if (DosFailed(named))
        return named;
    if (parts.empty())
        return Status(DosFileNotFound);  // a root alone names no pattern
    std::string pattern = parts.back();
    parts.pop_back();
    // DOS finds no path by a name it refuses.
    DosRules rules{0, Status(DosPathNotFound)};
    std::wstring found = root;
    DosStatus walked = WalkDirectories(parts, parts.size(), rules, found);
    if (DosFailed(walked))
        return walked;
    if ((rules.length == 0 ? 2 : rules.length) + 1 + pattern.size() > LongestDosName)
        return rules.refusal;
    directory = found;
    return DosStatus{};
}
