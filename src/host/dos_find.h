// Functions 1Ah, 4Eh and 4Fh: the disk transfer area and the directory search.
#pragma once

#include <cstdint>
#include <string>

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

enum DosAttribute : uint8_t {
    AttrReadOnly = 0x01,
    AttrHidden = 0x02,
    AttrSystem = 0x04,
    AttrVolume = 0x08,
    AttrDirectory = 0x10,
    AttrArchive = 0x20,
};

// Function 1Ah: makes the block the current disk transfer area.
void DosSetTransferArea(DosFindData* area);

// Function 4Eh: the pattern is read up to its first NUL and completed like a
// file name, with wildcards allowed in its last part. Returns 0 and fills
// the transfer area, or a DOS error code (DosNoMoreFiles when nothing
// matches, DosPathNotFound for a missing directory). A device failure goes
// to the critical error handler.
uint16_t DosFindFirst(const std::string& pattern, uint16_t attrib);

// Function 4Fh: the next entry of the search kept in the transfer area.
uint16_t DosFindNext();

// The MS-DOS match of an 8.3 name against an 8.3 pattern: name and extension
// compared separately, padded with blanks to 8 and 3; "?" matches any one
// character, a padding blank included; "*" matches the rest of its part;
// letters without regard to case.
bool DosNameMatches(const std::string& pattern, const std::string& name);
