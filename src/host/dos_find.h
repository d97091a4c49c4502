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

// Function 4Eh: the pattern, up to its first NUL, completed as a name is
// (dos_names.h), its last part a DOS pattern. DosOk with the first match in
// the transfer area, in the directory's own order; DosNoMoreFiles when none
// matches, for a root alone and for the volume label alone (no host has
// one); DosPathNotFound for a missing drive or directory or a pattern DOS
// refuses; any other failure as an open for reading answers it. Only an
// entry whose host name is itself a DOS name is found, upper-cased
// (DosFormOf); its attributes, time and size as portable/host_listing.h
// packs them. One search at a time, tied to the area that began it.
DosStatus DosFindFirst(const std::string& pattern, uint16_t attrib);

// Function 4Fh: the next entry of the search kept in the transfer area.
// DosNoMoreFiles at the end of the list, and also when no search is under
// way or the current transfer area did not begin it; DosAccessDenied when
// the listing cannot be read on.
DosStatus DosFindNext();
