// From a completed DOS name to a Windows path.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

#include "host/dos_status.h"
#include "host/win32/win32_owned.h"

// What the lookup found at the last part.
struct Win32Entry {
    bool exists = false;
    uint32_t attributes = 0;  // FILE_ATTRIBUTE_*; of a link's target for a link
};

// Finds the Windows path of a completed name ("C:\BBS\SCHEDULE.BBS") on its
// real drive, as a literal path ("\\?\C:\BBS\SCHEDULE.BBS": no device
// names, no trailing dots or blanks dropped, no length limit). A part is
// what Windows finds for its spelling (ignoring case, or by a short name)
// unless one read of the directory shows a second entry Windows could have
// taken (a case-sensitive directory, Wine over a Linux one); a part Windows
// does not find goes by the rules of every host (lookup_rules.h, the walk
// of lookup_walk.h). Names are code page 437; an entry named outside it is
// found only as Windows matches the spelling. With lastMayBeMissing a
// missing last part ends in its 8.3 cut, what a create makes, and two
// candidates are DosAccessDenied. DosPathNotFound for a path part missing or
// no directory, DosFileNotFound for a last part, DosBadName where DOS or
// Windows refuses a part, DosInvalidDrive for a drive Windows lacks.
DosStatus Win32LookUp(const std::string& completedName, bool lastMayBeMissing, std::wstring& path,
                      Win32Entry& entry);

// The Windows directory of a completed search pattern ("C:\BBS\MBAG???.COM"),
// found by the same rules; the pattern, a DOS part, counts in the length of
// the completed DOS name. DosPathNotFound when it is no directory, and for
// a part the DOS rules refuse, as DOS answers a search.
DosStatus Win32SearchDirectory(const std::string& completedPattern, std::wstring& directory);

// The one way a directory is listed on Windows: a listing from its start,
// its first entry in first. 0 or the Win32 error (ERROR_FILE_NOT_FOUND for
// a root without entries).
DWORD OpenWin32Listing(const std::wstring& directory, OwnedFind& listing, WIN32_FIND_DATAW& first);

// Calls visit with every entry of the directory, in its own order: 0 or
// the Win32 error. A root without entries lists nothing.
template <typename Visit>
DWORD ListDirectory(const std::wstring& directory, Visit visit)
{
    WIN32_FIND_DATAW item;
    OwnedFind listing;
    if (DWORD error = OpenWin32Listing(directory, listing, item))
        return error == ERROR_FILE_NOT_FOUND ? 0 : error;
    do
        visit(item);
    while (FindNextFileW(listing.find, &item));
    DWORD error = GetLastError();
    return error == ERROR_NO_MORE_FILES ? 0 : error;
}

// Joins a Windows directory ("\\?\C:\" or "\\?\C:\BBS") and an entry name.
std::wstring Win32Join(const std::wstring& directory, const std::wstring& name);

// Windows' own comparison of names, ignoring case by its own table.
bool SameNameIgnoringCase(const std::wstring& one, const std::wstring& other);

// What Windows tells of the entry a link (a reparse point) leads to: 0 and
// the information, or the Win32 error.
uint32_t InfoThroughLink(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info);
