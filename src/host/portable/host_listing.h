// The primitives a host gives the directory search: one listing of a
// directory at a time, its names in the host's own order, and what an
// entry is. The search itself (dos_find.cpp) is the same on every host.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/portable/host_failures.h"

// A moment in local time as the host breaks it down; a year the host
// cannot break down is LONG_MIN before 1970 and LONG_MAX after.
struct LocalTime {
    long year = 0;
    int month = 1;  // 1 to 12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;  // 60 for a leap second
};

// What one directory entry gives the transfer area.
struct FoundEntry {
    uint8_t attrib = 0;
    uint16_t time = 0;  // packed as DosFindData's
    uint16_t date = 0;
    uint32_t size = 0;
};

// The last write as DOS packs it, seconds halved, held to 1 January 1980
// 00:00:00 .. 31 December 2107 23:59:58.
void PackTimestamp(const LocalTime& written, uint16_t& date, uint16_t& time);

// A file's size as DOS shows it: beyond 32 bits it stays at FFFFFFFFh.
uint32_t DosSizeOf(uint64_t size);

// Whether a search for searchAttrib finds an entry with entryAttrib:
// hidden, system and directory entries only when it asks for them;
// read-only and archive entries always.
bool SearchSelects(uint8_t entryAttrib, uint8_t searchAttrib);

// A host's open listing of one directory.
struct HostListing;

struct HostListingCloser {
    void operator()(HostListing* listing) const;
};
using HostListingOwner = std::unique_ptr<HostListing, HostListingCloser>;

// Opens a listing of the directory of a completed search pattern, found by
// the lookup rules, its turn begun (ResumeHostListing). DosOk, or the DOS
// answer: DosNoMoreFiles for a
// directory that lists nothing at all, DosPathNotFound where DOS finds no
// path.
DosStatus OpenHostListing(const std::string& completedPattern, HostListingOwner& listing);

// A turn of reading on in the listing: what the host holds for it (the
// directory owner's rights on POSIX) is taken by Resume and given back by
// Pause. False, with the failure, when it cannot be taken.
bool ResumeHostListing(HostListing& listing, DosStatus& failure);
void PauseHostListing(HostListing& listing);

enum class Listed { Name, End, Failed };

// The next name of the listing in DOS bytes; a name with none is passed
// over. Failed with the answer when the listing cannot be read on.
Listed NextListedName(HostListing& listing, std::string& name, DosStatus& failure);

enum class Looked { Found, Skipped, Failed };

// What the entry last listed is: Found with its attributes, date, time and
// size; Skipped when it is gone, a link to nothing, or its type alone
// shows that a search for searchAttrib passes it over; Failed with the
// answer when the host cannot tell.
Looked LookAtListed(HostListing& listing, uint8_t searchAttrib, FoundEntry& entry, DosStatus& failure);

// A listing that cannot be read on has not ended: a device failure stays
// one, any other is access denied, as the read of a file is.
DosStatus ListingUnreadable(DosStatus answer);
