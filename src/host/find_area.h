// The disk transfer area of the directory search and how an entry found is
// packed into it, the same on every host; each host layer lists its own
// directories.
#pragma once

#include <cstdint>
#include <string>

#include "host/dos_find.h"

// The area DosSetTransferArea made current, or the host's default one.
DosFindData& CurrentTransferArea();

// Ties the area to the search with the id, in its reserved bytes, so that
// a find-next through another area finds nothing instead of moving the
// search on.
void MarkArea(DosFindData& area, uint32_t id);
bool AreaCarries(const DosFindData& area, uint32_t id);

// Whether a search for searchAttrib finds an entry with entryAttrib:
// hidden, system and directory entries only when it asks for them;
// read-only and archive entries always.
bool SearchSelects(uint8_t entryAttrib, uint8_t searchAttrib);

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

// What one matching directory entry gives the transfer area.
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

// Fills the entry's part of the area, low byte first; the name is cut at
// 12 characters and NUL-terminated.
void FillArea(DosFindData& area, const FoundEntry& entry, const std::string& dosName);

// The pattern of a completed search: "C:\BBS\MBAG???.COM" → "MBAG???.COM";
// "C:\" → "".
std::string LastPartOf(const std::string& completed);

// The DOS side of a find-first, before any host directory is looked at:
// the pattern read up to its first NUL and completed, and its last part.
// DosOk to go on; otherwise the answer: DosPathNotFound for a pattern the
// completion refuses, DosNoMoreFiles for a root alone and for a search for
// the volume label alone (no host has DOS labels).
uint16_t StartSearch(const std::string& pattern, uint16_t attrib, std::string& completed, std::string& namePattern);

// A directory or drive that is not there is a path DOS does not find; any
// other failure stays what it is.
uint16_t MissingDirectory(uint16_t error);
