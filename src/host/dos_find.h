// Functions 1Ah, 4Eh and 4Fh: the disk transfer area and the directory search.
#pragma once

#include <cstdint>
#include <string>

#include "host/dos_status.h"
#include "host/portable/dos_attributes.h"  // DosAttribute

// The find-first data area that DOS fills. The first 21 bytes are DOS's own
// (the state of the search under way); the rest describes the entry found.
struct DosFindData {
    uint8_t reserved[21];
    uint8_t attrib;
    uint8_t time[2];   // packed: hours << 11 | minutes << 5 | seconds / 2, low byte first
    uint8_t date[2];   // packed: (year - 1980) << 9 | month << 5 | day, low byte first
    uint8_t size[4];   // low byte first
    char name[13];     // 8.3 form, NUL-terminated
};
static_assert(sizeof(DosFindData) == 43);


// Function 1Ah: makes the block the current disk transfer area; a null
// pointer gives back the host's own default area.
void DosSetTransferArea(DosFindData* area);

// Function 4Eh: the pattern is read up to its first NUL and completed like a
// file name, with wildcards allowed in its last part. Returns DosOk and
// fills the transfer area, or a DOS answer (DosNoMoreFiles when nothing
// matches, DosPathNotFound for a missing directory, DosFailOnInt24 with its
// critical error for a device failure).
//
// What a caller may rely on, on every host:
// - The directory is found as every name is (dos_names.h); the last part
//   of the pattern is a DOS pattern.
// - The entries come in the host directory's own order. Only an entry
//   whose name is itself a DOS name is found, under that name upper-cased;
//   no host name is cut, and "mbag1.com" and "MBAG1.COM" are both found.
// - Attributes: directory 10h, file 20h, what is neither file nor
//   directory 04h (system), hidden and read-only as the host tells them. A
//   link counts as what it points to; one that points nowhere, or an entry
//   gone since the listing, is not found.
// - A search attribute selects hidden, system and directory entries only
//   when it holds their bits; read-only and archive entries always. A search
//   for the volume label alone (08h) finds nothing: the host has none.
// - Date and time: the last write in local time, seconds halved, held to
//   1 January 1980 00:00:00 .. 31 December 2107 23:59:58. Size: 0 for what
//   is not a regular file; beyond 32 bits it stays at FFFFFFFFh.
// - A pattern the name completion refuses, a missing drive and a missing
//   directory are DosPathNotFound; a pattern naming a root alone ("C:\") is
//   DosNoMoreFiles. Other failures of finding and opening the directory come
//   as an open for reading reports them (DosAccessDenied for one that cannot
//   be listed, DosBadName for a name the host or DOS refuses); a listing
//   that cannot be read on is DosAccessDenied, at the first entry or a
//   later one.
// - One search exists at a time: a find-first ends the one under way, and
//   its id in the reserved bytes ties the search to its transfer area.
DosStatus DosFindFirst(const std::string& pattern, uint16_t attrib);

// Function 4Fh: the next entry of the search kept in the transfer area.
// DosNoMoreFiles at the end of the list, and also when no search is under
// way or the current transfer area did not begin it; DosAccessDenied when
// the listing cannot be read on.
DosStatus DosFindNext();
