// The disk transfer area and the directory search over a host directory.
#include "host/dos_find.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <ctime>

#include "host/dos_rules.h"
#include "host/find_area.h"
#include "host/posix/host_errors.h"
#include "host/lookup_rules.h"
#include "host/posix/held_directory.h"
#include "host/posix/owner_identity.h"
#include "host/posix/posix_calls.h"
#include "host/posix/time_zone.h"

namespace {

// The search under way. Its id stands in the reserved bytes of the
// transfer area that began it, so a find-next through another area finds
// nothing instead of moving this search on.
struct Search {
    DIR* listing = nullptr;   // a listing of its own of the held directory
    DirectoryIdentity identity;
    std::string namePattern;  // the last part of the completed pattern
    uint8_t attrib = 0;
    uint32_t id = 0;
};

enum class Looked { Found, Skipped, Failed };

Search search;
uint32_t lastSearchId = 0;

// Closes the listing and forgets the search; nothing of it stays held.
void EndSearch()
{
    if (search.listing != nullptr)
        SysCloseDirectory(search.listing);
    search = Search{};
}

// The DOS attribute byte of a host entry by its type and mode.
uint8_t AttributesOf(const char* hostName, mode_t mode)
{
    uint8_t attrib = AttrSystem;  // fifos, sockets and devices are no files for DOS
    if (S_ISDIR(mode))
        attrib = AttrDirectory;
    else if (S_ISREG(mode))
        attrib = AttrArchive;
    if (hostName[0] == '.')
        attrib |= AttrHidden;
    if ((mode & 0222) == 0)
        attrib |= AttrReadOnly;
    return attrib;
}

// The attribute a directory entry surely has by its type alone, or false
// when only a stat can tell (a link, or a file system that does not say).
bool AttributeByType(unsigned char type, uint8_t& attrib)
{
    switch (type) {
    case DT_REG:
        attrib = AttrArchive;
        return true;
    case DT_DIR:
        attrib = AttrDirectory;
        return true;
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK:
        attrib = AttrSystem;
        return true;
    default:
        return false;
    }
}

// The time in local time, as the host breaks it down.
LocalTime LocalTimeOf(std::time_t written)
{
    std::tm local{};
    if (localtime_r(&written, &local) == nullptr)
        return LocalTime{written > 0 ? LONG_MAX : LONG_MIN, 1, 1, 0, 0, 0};
    return LocalTime{local.tm_year + 1900L, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                     local.tm_sec};
}

// Only a regular file has a size for DOS.
uint32_t SizeOf(const struct stat& info)
{
    if (!S_ISREG(info.st_mode) || info.st_size < 0)
        return 0;
    return DosSizeOf(static_cast<uint64_t>(info.st_size));
}

// A listing that cannot be read on has not ended: a device failure goes to
// the critical error handler, any other is access denied, whatever errno
// says, as the read of a file is.
HostAnswer ListingUnreadable(int error)
{
    HostAnswer answer = AnswerForErrno(error, HostCall::Read);
    if (!answer.critical)
        answer.status = DosStatus{DosAccessDenied, DosAccessDenied};
    return answer;
}

// Decides on an entry whose DOS form matched, with a stat only when its
// type does not already rule it out. An entry that vanished or whose link
// leads nowhere is Skipped; any other failure of the stat is Failed with
// the answer.
Looked LookAtEntry(const dirent& item, FoundEntry& entry, HostAnswer& failure)
{
    uint8_t attrib = 0;
    if (AttributeByType(item.d_type, attrib) && !SearchSelects(attrib, search.attrib))
        return Looked::Skipped;

    struct stat info;
    if (int error = SysStatAt(dirfd(search.listing), item.d_name, info)) {
        // Gone since the listing, or a link to nothing: not there. Any
        // other failure would cut the list short: the search fails.
        if (error == ENOENT)
            return Looked::Skipped;
        failure = ListingUnreadable(error);
        return Looked::Failed;
    }
    entry.attrib = AttributesOf(item.d_name, info.st_mode);
    if (!SearchSelects(entry.attrib, search.attrib))
        return Looked::Skipped;
    PackTimestamp(LocalTimeOf(info.st_mtime), entry.date, entry.time);
    entry.size = SizeOf(info);
    return Looked::Found;
}

// Ends the search, then hands a failure over: a device failure goes to the
// critical error handler, which may throw, so nothing may be held by then.
uint16_t FailSearch(const HostAnswer& failure)
{
    EndSearch();
    return ReportHostFailure(failure).error;
}

// Reads on in the host directory's own order to the next entry that
// matches; the end of the listing ends the search.
uint16_t NextMatch()
{
    for (;;) {
        const dirent* item = nullptr;
        if (int error = SysReadDirectory(search.listing, item))
            return FailSearch(ListingUnreadable(error));
        if (item == nullptr) {
            EndSearch();
            return DosNoMoreFiles;
        }
        std::string dosName = DosFormOf(item->d_name);
        if (dosName.empty() || !DosNameMatches(search.namePattern, dosName))
            continue;
        FoundEntry entry;
        HostAnswer failure;
        switch (LookAtEntry(*item, entry, failure)) {
        case Looked::Found:
            FillArea(CurrentTransferArea(), entry, dosName);
            return DosOk;
        case Looked::Skipped:
            continue;
        case Looked::Failed:
            return FailSearch(failure);
        }
    }
}

// A listing of the held directory's own, from its start.
int OpenListing(int directoryFd, DIR*& listing)
{
    int fd = -1;
    if (int error = SysOpenAt(directoryFd, ".", O_RDONLY | O_DIRECTORY, 0, fd))
        return error;
    int error = SysOpenDirectoryOf(fd, listing);
    if (error != 0)
        SysClose(fd);
    return error;
}

}  // namespace

uint16_t DosFindFirst(const std::string& pattern, uint16_t attrib)
{
    EndSearch();
    std::string completed;
    std::string namePattern;
    if (uint16_t answer = StartSearch(pattern, attrib, completed, namePattern))
        return answer;

    const HeldDirectory* held = nullptr;
    std::string lastPart;
    DosStatus found = HoldDirectoryOf(completed, DosStatus{DosPathNotFound, DosPathNotFound}, held, lastPart);
    if (DosFailed(found))
        return MissingDirectory(found.error);
    // DOS finds no path by a name it refuses.
    if (DosLengthWith(held->dosLength, lastPart) > LongestDosName)
        return MissingDirectory(DosPathNotFound);
    OwnerRights rights(held->identity);
    if (rights.error != 0)
        return DosAccessDenied;
    DIR* listing = nullptr;
    if (int error = OpenListing(held->fd, listing))
        return MissingDirectory(FailureForErrno(error, HostCall::Open).error);

    // Local time as the zone is now, not as it was at the first search.
    TakeTimeZone();
    search = Search{listing, held->identity, namePattern, static_cast<uint8_t>(attrib), ++lastSearchId};
    MarkArea(CurrentTransferArea(), search.id);
    return NextMatch();
}

uint16_t DosFindNext()
{
    if (search.listing == nullptr || !AreaCarries(CurrentTransferArea(), search.id))
        return DosNoMoreFiles;
    OwnerRights rights(search.identity);
    if (rights.error != 0)
        return FailSearch(ListingUnreadable(rights.error));
    return NextMatch();
}
