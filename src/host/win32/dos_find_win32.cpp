// The directory search over a Windows directory. The attributes are the
// file's own, as DOS keeps them; an entry is found only under its own
// code page 437 name when that is a DOS name.
#include "host/dos_find.h"

#include <windows.h>

#include <climits>

#include "host/dos_rules.h"
#include "host/find_area.h"
#include "host/win32/win32_errors.h"
#include "host/win32/win32_paths.h"
#include "host/win32/win32_text.h"

namespace {

// The search under way. Its id stands in the reserved bytes of the
// transfer area that began it.
struct Search {
    HANDLE listing = INVALID_HANDLE_VALUE;
    std::wstring hostDirectory;
    std::string namePattern;  // the last part of the completed pattern
    uint8_t attrib = 0;
    uint32_t id = 0;
    bool itemPending = false;  // item holds the entry FindFirstFileExW gave, not yet looked at
    WIN32_FIND_DATAW item{};
};

Search search;
uint32_t lastSearchId = 0;

constexpr DWORD DosAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;
static_assert(FILE_ATTRIBUTE_READONLY == AttrReadOnly && FILE_ATTRIBUTE_HIDDEN == AttrHidden &&
              FILE_ATTRIBUTE_SYSTEM == AttrSystem && FILE_ATTRIBUTE_DIRECTORY == AttrDirectory &&
              FILE_ATTRIBUTE_ARCHIVE == AttrArchive);

// Closes the listing and forgets the search; nothing of it stays held.
void EndSearch()
{
    if (search.listing != INVALID_HANDLE_VALUE)
        FindClose(search.listing);
    search = Search{};
}

// A link counts as what it points to: its target's attributes, time and
// size. False when it points nowhere.
bool LookThroughLink(const std::wstring& path, WIN32_FIND_DATAW& item)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (InfoThroughLink(path, info) != 0)
        return false;
    item.dwFileAttributes = info.dwFileAttributes;
    item.ftLastWriteTime = info.ftLastWriteTime;
    item.nFileSizeHigh = info.nFileSizeHigh;
    item.nFileSizeLow = info.nFileSizeLow;
    return true;
}

// The last write in local time, as Windows breaks it down; one too late to
// break down is late, as on every host.
LocalTime LocalTimeOf(const FILETIME& written)
{
    SYSTEMTIME universal;
    SYSTEMTIME local;
    if (!FileTimeToSystemTime(&written, &universal))
        return LocalTime{LONG_MAX};
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
        local = universal;
    return LocalTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

FoundEntry EntryOf(const WIN32_FIND_DATAW& item)
{
    FoundEntry entry;
    entry.attrib = static_cast<uint8_t>(item.dwFileAttributes & DosAttributes);
    PackTimestamp(LocalTimeOf(item.ftLastWriteTime), entry.date, entry.time);
    if (!(item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        entry.size = DosSizeOf(static_cast<uint64_t>(item.nFileSizeHigh) << 32 | item.nFileSizeLow);
    return entry;
}

// Ends the search, then hands a failure over: a device failure goes to the
// critical error handler, which may throw, so nothing may be held by then.
uint16_t FailSearch(const HostAnswer& failure)
{
    EndSearch();
    return ReportHostFailure(failure).error;
}

// Whether the entry matches the search: its DOS form, then its attributes.
bool Matches(WIN32_FIND_DATAW& item, std::string& dosName)
{
    std::string name;
    if (!DosFromWide(item.cFileName, name))
        return false;
    dosName = DosFormOf(name);
    if (dosName.empty() || !DosNameMatches(search.namePattern, dosName))
        return false;
    if ((item.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        !LookThroughLink(Win32Join(search.hostDirectory, item.cFileName), item))
        return false;
    return SearchSelects(static_cast<uint8_t>(item.dwFileAttributes & DosAttributes), search.attrib);
}

// A listing that cannot be read on has not ended: a device failure goes to
// the critical error handler, any other is access denied, whatever the
// error says, as the read of a file is.
HostAnswer ListingUnreadable(DWORD error)
{
    HostAnswer answer = AnswerForWin32Error(error, HostCall::Read);
    if (!answer.critical)
        answer.status = DosStatus{DosAccessDenied, DosAccessDenied};
    return answer;
}

// Reads on in the directory's own order to the next entry that matches;
// the end of the listing ends the search.
uint16_t NextMatch()
{
    for (;;) {
        if (!search.itemPending && !FindNextFileW(search.listing, &search.item)) {
            DWORD error = GetLastError();
            if (error != ERROR_NO_MORE_FILES)
                return FailSearch(ListingUnreadable(error));
            EndSearch();
            return DosNoMoreFiles;
        }
        search.itemPending = false;
        std::string dosName;
        if (Matches(search.item, dosName)) {
            FillArea(CurrentTransferArea(), EntryOf(search.item), dosName);
            return DosOk;
        }
    }
}

// Opening the listing: an empty one (a root) and a directory gone are as
// DOS answers them; any other failure goes through the failure report.
uint16_t ListingFailure(DWORD error)
{
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES)
        return DosNoMoreFiles;
    if (error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY)
        return DosPathNotFound;
    return MissingDirectory(ReportHostFailure(AnswerForWin32Error(error, HostCall::Open)).error);
}

}  // namespace

uint16_t DosFindFirst(const std::string& pattern, uint16_t attrib)
{
    EndSearch();
    std::string completed;
    std::string namePattern;
    if (uint16_t answer = StartSearch(pattern, attrib, completed, namePattern))
        return answer;

    std::wstring hostDirectory;
    DosStatus found = Win32SearchDirectory(completed, hostDirectory);
    if (DosFailed(found))
        return MissingDirectory(found.error);
    Search started;
    started.listing = FindFirstFileExW(Win32Join(hostDirectory, L"*").c_str(), FindExInfoBasic, &started.item,
                                       FindExSearchNameMatch, nullptr, 0);
    if (started.listing == INVALID_HANDLE_VALUE)
        return ListingFailure(GetLastError());
    started.hostDirectory = hostDirectory;
    started.namePattern = namePattern;
    started.attrib = static_cast<uint8_t>(attrib);
    started.id = ++lastSearchId;
    started.itemPending = true;
    search = started;
    MarkArea(CurrentTransferArea(), search.id);
    return NextMatch();
}

uint16_t DosFindNext()
{
    if (search.listing == INVALID_HANDLE_VALUE || !AreaCarries(CurrentTransferArea(), search.id))
        return DosNoMoreFiles;
    return NextMatch();
}
