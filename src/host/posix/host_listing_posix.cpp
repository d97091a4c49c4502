// The listing of a held directory for the directory search: its names,
// and what an entry is by its type, or by a stat relative to it. A
// directory is 10h, a regular file 20h, anything else (fifo, socket,
// device) 04h; a name beginning with a dot adds 02h and a mode without any
// write bit 01h.
#include "host/portable/host_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <ctime>
#include <optional>

#include "host/portable/dos_attributes.h"
#include "host/portable/dos_rules.h"
#include "host/portable/lookup_rules.h"
#include "host/posix/directory_listing.h"
#include "host/posix/held_directory.h"
#include "host/posix/posix_errors.h"
#include "host/posix/owner_identity.h"
#include "host/posix/path_walk.h"
#include "host/posix/posix_calls.h"
#include "host/posix/time_zone.h"

namespace {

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

}  // namespace

// Every look at the listing is made with the rights the way to the
// directory allows (owner_identity.h), taken for each turn.
// The rights are given back after the listing is closed.
struct HostListing {
    DirectoryIdentity identity;
    std::optional<OwnerRights> rights;
    PathWalk way;  // stands in the directory: a link listed is followed from there
    OwnedListing listing;
    const dirent* item = nullptr;  // the entry last listed
};

void HostListingCloser::operator()(HostListing* listing) const
{
    delete listing;
}

DosStatus OpenHostListing(const std::string& completedPattern, HostListingOwner& listing)
{
    const HeldDirectory* held = nullptr;
    std::string lastPart;
    DosStatus found =
        HoldDirectoryOf(completedPattern, DosAnswer(DosPathNotFound), held, lastPart);
    if (DosFailed(found))
        return found;
    // DOS finds no path by a name it refuses.
    if (DosLengthWith(held->dosLength, lastPart) > LongestDosName)
        return DosAnswer(DosPathNotFound);
    HostListingOwner opened(new HostListing{held->identity, std::nullopt, {}, {}, nullptr});
    opened->rights.emplace(held->identity);
    if (opened->rights->error != 0)
        return DosAnswer(DosAccessDenied);
    if (int error = CopyWalk(*held->way, opened->way))
        return FailureForErrno(error, HostCall::Open);
    if (int error = OpenListingOf(held->fd, std::string(), opened->listing))
        return FailureForErrno(error, HostCall::Open);
    // Local time as the zone is now, not as it was at the first search.
    TakeTimeZone();
    listing = std::move(opened);
    return DosStatus{};
}

bool ResumeHostListing(HostListing& listing, DosStatus& failure)
{
    listing.rights.emplace(listing.identity);
    if (listing.rights->error == 0)
        return true;
    failure = ListingUnreadable(FailureForErrno(listing.rights->error, HostCall::Read));
    return false;
}

void PauseHostListing(HostListing& listing)
{
    listing.rights.reset();
}

Listed NextListedName(HostListing& listing, std::string& name, DosStatus& failure)
{
    if (int error = SysReadDirectory(listing.listing.listing, listing.item)) {
        failure = ListingUnreadable(FailureForErrno(error, HostCall::Read));
        return Listed::Failed;
    }
    if (listing.item == nullptr)
        return Listed::End;
    name = listing.item->d_name;
    return Listed::Name;
}

namespace {

// What a listed entry is: a link followed as the walk follows one (its
// owner's, no magic link). 0 or the errno.
int LookAtEntry(const HostListing& listing, const char* name, struct stat& info)
{
    if (int error = SysLinkStatAt(dirfd(listing.listing.listing), name, info))
        return error;
    if (!S_ISLNK(info.st_mode))
        return 0;
    Reached target;
    DirectoryIdentity identity;
    if (int error = ReachEntryFrom(listing.way, name, target, identity))
        return error;
    info = target.info;
    return 0;
}

}  // namespace

// A stat only when the entry's type does not already rule it out. An entry
// that vanished or whose link leads nowhere is Skipped; any other failure
// of the stat would cut the list short: Failed.
Looked LookAtListed(HostListing& listing, uint8_t searchAttrib, FoundEntry& entry, DosStatus& failure)
{
    const dirent& item = *listing.item;
    uint8_t attrib = 0;
    if (AttributeByType(item.d_type, attrib) && !SearchSelects(attrib, searchAttrib))
        return Looked::Skipped;

    struct stat info;
    if (int error = LookAtEntry(listing, item.d_name, info)) {
        if (error == ENOENT)
            return Looked::Skipped;
        failure = ListingUnreadable(FailureForErrno(error, HostCall::Read));
        return Looked::Failed;
    }
    entry.attrib = AttributesOf(item.d_name, info.st_mode);
    PackTimestamp(LocalTimeOf(info.st_mtime), entry.date, entry.time);
    entry.size = SizeOf(info);
    return Looked::Found;
}
