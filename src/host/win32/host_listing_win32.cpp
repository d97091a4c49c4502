// The listing of a Windows directory for the directory search. The
// attributes are the file's own, as DOS keeps them; an entry is listed only
// under its own code page 437 name.
#include "host/portable/host_listing.h"

#include <windows.h>

#include <climits>

#include "host/portable/dos_attributes.h"
#include "host/win32/win32_errors.h"
#include "host/win32/win32_paths.h"
#include "host/win32/win32_text.h"

namespace {

constexpr DWORD DosAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;
static_assert(FILE_ATTRIBUTE_READONLY == AttrReadOnly && FILE_ATTRIBUTE_HIDDEN == AttrHidden &&
              FILE_ATTRIBUTE_SYSTEM == AttrSystem && FILE_ATTRIBUTE_DIRECTORY == AttrDirectory &&
              FILE_ATTRIBUTE_ARCHIVE == AttrArchive);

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
LocalTime LocalTimeOfWrite(const FILETIME& written)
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
    PackTimestamp(LocalTimeOfWrite(item.ftLastWriteTime), entry.date, entry.time);
    if (!(item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        entry.size = DosSizeOf(static_cast<uint64_t>(item.nFileSizeHigh) << 32 | item.nFileSizeLow);
    return entry;
}

// Opening the listing: an empty one (a root) and a directory gone are as
// DOS answers them; any other failure goes through the failure report.
DosStatus ListingFailure(DWORD error)
{
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES)
        return DosAnswer(DosNoMoreFiles);
    if (error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY)
        return DosAnswer(DosPathNotFound);
    return FailureForWin32Error(error, HostCall::Open);
}

}  // namespace

struct HostListing {
    OwnedFind listing;
    std::wstring hostDirectory;
    bool itemPending = false;  // item holds the entry FindFirstFileExW gave, not yet listed
    WIN32_FIND_DATAW item{};
};

void HostListingCloser::operator()(HostListing* listing) const
{
    delete listing;
}

DosStatus OpenHostListing(const std::string& completedPattern, HostListingOwner& listing)
{
    std::wstring hostDirectory;
    DosStatus found = Win32SearchDirectory(completedPattern, hostDirectory);
    if (DosFailed(found))
        return found;
    HostListingOwner opened(new HostListing);
    if (DWORD error = OpenWin32Listing(hostDirectory, opened->listing, opened->item))
        return ListingFailure(error);
    opened->hostDirectory = hostDirectory;
    opened->itemPending = true;
    listing = std::move(opened);
    return DosStatus{};
}

// Windows holds nothing for a turn.
bool ResumeHostListing(HostListing&, DosStatus&)
{
    return true;
}

void PauseHostListing(HostListing&) {}

Listed NextListedName(HostListing& listing, std::string& name, DosStatus& failure)
{
    for (;;) {
        if (!listing.itemPending && !FindNextFileW(listing.listing.find, &listing.item)) {
            DWORD error = GetLastError();
            if (error == ERROR_NO_MORE_FILES)
                return Listed::End;
            failure = ListingUnreadable(FailureForWin32Error(error, HostCall::Read));
            return Listed::Failed;
        }
        listing.itemPending = false;
        if (DosFromWide(listing.item.cFileName, name))
            return Listed::Name;
    }
}

// A link is looked through; one that points nowhere is Skipped.
Looked LookAtListed(HostListing& listing, uint8_t, FoundEntry& entry, DosStatus&)
{
    if ((listing.item.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        !LookThroughLink(Win32Join(listing.hostDirectory, listing.item.cFileName), listing.item))
        return Looked::Skipped;
    entry = EntryOf(listing.item);
    return Looked::Found;
}
