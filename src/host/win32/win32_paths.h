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
// names, no trailing dots or blanks dropped, no length limit). Each part
// is looked up as spelt first, which Windows matches ignoring case (and by
// the entry's short name). It is that entry when the entry is spelt so;
// spelt otherwise, it is that entry when one read of the directory shows
// no second one Windows could take for it (a case-sensitive directory, or
// Wine over a Linux one, can hold two). A part holding a character no
// Windows name holds (":" would name a stream) is not looked up as spelt.
// A part that Windows does not find is matched by the rules of every host
// (lookup_rules.h) over one read of the directory: the whole name ignoring
// case, then the spelling's 8.3 cut ignoring case. No host name is ever
// cut to compare, and nothing is guessed between two candidates. The DOS
// rules refuse a part that neither the spelling nor the whole name finds,
// or one that makes the completed DOS name of those parts longer than
// LongestDosName: DosBadName. Host names are converted from code page 437;
// a name with a character outside it is found only by what Windows
// matches to the spelling (its short name).
//
// With lastMayBeMissing a missing last part is no failure: the path then
// ends in its 8.3 cut (what a create will make); a last part with two
// candidates is DosAccessDenied then, as an existing file is. Failures:
// DosPathNotFound for a missing, unmatched or non-directory path part,
// DosFileNotFound for a missing or unmatched last part, DosInvalidDrive
// for a drive Windows does not have, DosBadName as above or when Windows
// refuses the name. A device failure is DosFailOnInt24 with its critical
// error.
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
