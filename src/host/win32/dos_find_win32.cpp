// The disk transfer area and the directory search over a Windows directory.
// The attributes are the file's own, as DOS keeps them; the names are the
// DOS forms of the code page 437 names.
#include "host/dos_find.h"

#include <windows.h>

#include <cstring>

#include "host/dos_names.h"
#include "host/win32/win32_errors.h"
#include "host/win32/win32_paths.h"
#include "host/win32/win32_text.h"

namespace {

// The search under way. Its id stands in the reserved bytes of the
// transfer area that began it, so a find-next through another area finds
// nothing instead of moving this search on.
struct Search {
    HANDLE listing = INVALID_HANDLE_VALUE;
    std::wstring hostDirectory;
    std::string namePattern;  // the last part of the completed pattern
    uint8_t attrib = 0;
    uint32_t id = 0;
    bool itemPending = false;  // item holds the entry FindFirstFileExW gave, not yet looked at
    WIN32_FIND_DATAW item{};
};

// The reserved bytes of an area that began a search.
struct AreaTie {
    char mark[4];
    uint32_t id;
};
static_assert(sizeof(AreaTie) <= sizeof(DosFindData::reserved));
constexpr char TieMark[4] = {'V', 'K', 'W', 'S'};

// Until a program sets its own, DOS uses an area of its own too.
DosFindData defaultArea{};
DosFindData* transferArea = &defaultArea;
Search search;
uint32_t lastSearchId = 0;

constexpr uint8_t ExcludingAttributes = AttrHidden | AttrSystem | AttrDirectory;
constexpr DWORD DosAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;
static_assert(FILE_ATTRIBUTE_READONLY == AttrReadOnly && FILE_ATTRIBUTE_HIDDEN == AttrHidden &&
              FILE_ATTRIBUTE_SYSTEM == AttrSystem && FILE_ATTRIBUTE_DIRECTORY == AttrDirectory &&
              FILE_ATTRIBUTE_ARCHIVE == AttrArchive);

void TieArea(DosFindData& area, uint32_t id)
{
    AreaTie tie{};
    std::memcpy(tie.mark, TieMark, sizeof TieMark);
    tie.id = id;
    std::memset(area.reserved, 0, sizeof area.reserved);
    std::memcpy(area.reserved, &tie, sizeof tie);
}

bool AreaTied(const DosFindData& area, uint32_t id)
{
    AreaTie tie;
    std::memcpy(&tie, area.reserved, sizeof tie);
    return std::memcmp(tie.mark, TieMark, sizeof TieMark) == 0 && tie.id == id;
}

// Closes the listing and forgets the search; nothing of it stays held.
void EndSearch()
{
    if (search.listing != INVALID_HANDLE_VALUE)
        FindClose(search.listing);
    search = Search{};
}

// Hidden, system and directory entries only when the search asks for them;
// read-only and archive entries always.
bool Selected(uint8_t entryAttrib, uint8_t searchAttrib)
{
    return (entryAttrib & ExcludingAttributes & ~searchAttrib) == 0;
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

void PutLittleEndian(uint8_t* bytes, uint32_t value, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The last write in local time as DOS packs it; Windows packs it itself
// within what the packed form holds, 1980 to 2107.
void PackTimestamp(const FILETIME& written, uint16_t& date, uint16_t& time)
{
    SYSTEMTIME universal;
    SYSTEMTIME local;
    FILETIME localTime;
    WORD packedDate = 0;
    WORD packedTime = 0;
    bool packed = FileTimeToSystemTime(&written, &universal) &&
                  SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local) &&
                  SystemTimeToFileTime(&local, &localTime) && FileTimeToDosDateTime(&localTime, &packedDate, &packedTime);
    if (!packed) {
        // Too early or too late to pack; a time too large to break down is late.
        bool late = !FileTimeToSystemTime(&written, &universal) || universal.wYear > 2000;
        packedDate = late ? static_cast<WORD>(127 << 9 | 12 << 5 | 31) : static_cast<WORD>(1 << 5 | 1);
        packedTime = late ? static_cast<WORD>(23 << 11 | 59 << 5 | 29) : 0;
    }
    date = packedDate;
    time = packedTime;
}

// Files larger than 32 bits show the largest size DOS can give.
uint32_t DosSizeOf(const WIN32_FIND_DATAW& item)
{
    if (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return 0;
    return item.nFileSizeHigh != 0 ? 0xFFFFFFFFu : item.nFileSizeLow;
}

void FillArea(DosFindData& area, const WIN32_FIND_DATAW& item, const std::string& dosName)
{
    area.attrib = static_cast<uint8_t>(item.dwFileAttributes & DosAttributes);
    uint16_t date = 0;
    uint16_t time = 0;
    PackTimestamp(item.ftLastWriteTime, date, time);
    PutLittleEndian(area.time, time, sizeof area.time);
    PutLittleEndian(area.date, date, sizeof area.date);
    PutLittleEndian(area.size, DosSizeOf(item), sizeof area.size);
    std::memset(area.name, 0, sizeof area.name);
    std::memcpy(area.name, dosName.data(), dosName.size() < 12 ? dosName.size() : 12);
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
    return Selected(static_cast<uint8_t>(item.dwFileAttributes & DosAttributes), search.attrib);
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
            FillArea(*transferArea, search.item, dosName);
            return DosOk;
        }
    }
}

// A directory or drive that is not there is a path DOS does not find; any
// other failure stays what it is.
uint16_t MissingDirectory(uint16_t error)
{
    switch (error) {
    case DosFileNotFound:
    case DosInvalidDrive:
        return DosPathNotFound;
    default:
        return error;
    }
}

// "C:\BBS\MBAG???.COM" → "MBAG???.COM"; "C:\" → "".
std::string LastPartOf(const std::string& completed)
{
    return completed.substr(completed.rfind('\\') + 1);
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

void DosSetTransferArea(DosFindData* area)
{
    transferArea = area != nullptr ? area : &defaultArea;
}

uint16_t DosFindFirst(const std::string& pattern, uint16_t attrib)
{
    EndSearch();
    std::string completed;
    if (PrepareName(pattern.substr(0, pattern.find('\0')), true, completed) != 0)
        return DosPathNotFound;
    std::string namePattern = LastPartOf(completed);
    if (namePattern.empty())
        return DosNoMoreFiles;  // a root has no entry of its own to find
    // A search for the volume label alone finds nothing: drives are named
    // by Windows, not by DOS labels.
    if ((attrib & 0xFF) == AttrVolume)
        return DosNoMoreFiles;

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
    TieArea(*transferArea, search.id);
    return NextMatch();
}

uint16_t DosFindNext()
{
    if (search.listing == INVALID_HANDLE_VALUE || !AreaTied(*transferArea, search.id))
        return DosNoMoreFiles;
    return NextMatch();
}
