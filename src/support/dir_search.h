// DirFindFirst, DirFindNext and StrLength.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The packed 41-byte record that a search fills for each entry found. Words
// are stored low byte first whatever the host's byte order.
#pragma pack(push, 1)
struct FileInfoRecord {
    char fileName[12];     // 8.3 name, blank-padded, no NUL
    char dateText[8];      // mm/dd/yy
    char timeText[5];      // hh:mm
    uint8_t sizeLow[2];
    uint8_t sizeHigh[2];
    uint8_t attrib[2];
    uint8_t dateMonth[2];
    uint8_t dateDay[2];
    uint8_t dateYear[2];   // year - 1900
    uint8_t timeHour[2];
    uint8_t timeMinute[2];
};
#pragma pack(pop)

static_assert(sizeof(FileInfoRecord) == 41);
static_assert(offsetof(FileInfoRecord, fileName) == 0);
static_assert(offsetof(FileInfoRecord, dateText) == 12);
static_assert(offsetof(FileInfoRecord, timeText) == 20);
static_assert(offsetof(FileInfoRecord, sizeLow) == 25);
static_assert(offsetof(FileInfoRecord, sizeHigh) == 27);
static_assert(offsetof(FileInfoRecord, attrib) == 29);
static_assert(offsetof(FileInfoRecord, dateMonth) == 31);
static_assert(offsetof(FileInfoRecord, dateDay) == 33);
static_assert(offsetof(FileInfoRecord, dateYear) == 35);
static_assert(offsetof(FileInfoRecord, timeHour) == 37);
static_assert(offsetof(FileInfoRecord, timeMinute) == 39);

// 0 and the record filled; -1 for an empty pattern or one whose last
// character is not NUL (then nothing else happens); otherwise the DOS error
// code, record unchanged: 18 (no more files) when nothing matches, 3 (path
// not found) for a directory that is not there or a pattern DOS refuses,
// 5 (access denied) for a directory that cannot be listed or read on, and
// what an open for reading gives for its other failures.
// The pattern is searched up to its first NUL. The date text shows the
// last two digits of the year, also from 2000 on ("01/01/00"); dateYear
// keeps year - 1900 (100 for 2000).
int16_t DirFindFirst(FileInfoRecord& record, const std::string& pattern, uint16_t attrib);

// 0 and the record filled with the next entry; otherwise the DOS error code,
// record unchanged: 18 at the end of the list, and also when no search is
// under way (none begun, or the last one ended); 5 when the directory cannot
// be read on.
int16_t DirFindNext(FileInfoRecord& record);

// The length in bytes; a string longer than 32767 bytes gives 32767.
int16_t StrLength(const std::string& text);
