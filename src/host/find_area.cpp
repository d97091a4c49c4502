// The transfer area and the packing of an entry found into it.
#include "host/find_area.h"

#include <cstring>

#include "host/dos_names.h"

namespace {

// Until a program sets its own, DOS uses an area of its own too.
DosFindData defaultArea{};
// Never null: DosSetTransferArea swaps null for the default area. A block set there is not copied,
// so it must outlive its use as the current area.
DosFindData* transferArea = &defaultArea;

const uint8_t SearchMark[4] = {'V', 'K', 'F', 'S'};

constexpr uint8_t ExcludingAttributes = AttrHidden | AttrSystem | AttrDirectory;
constexpr int EarliestYear = 1980;
constexpr int LatestYear = 2107;  // seven bits of years from 1980

void PutWord(uint8_t* bytes, uint16_t value)
{
    bytes[0] = static_cast<uint8_t>(value & 0xFF);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

void DosSetTransferArea(DosFindData* area)
{
    transferArea = area != nullptr ? area : &defaultArea;
}

DosFindData& CurrentTransferArea()
{
    return *transferArea;
}

void MarkArea(DosFindData& area, uint32_t id)
{
    // Clears all 21 bytes, then lays the mark in bytes 0 to 3 and the id, low byte first, in bytes
    // 4 to 7.
    std::memset(area.reserved, 0, sizeof area.reserved);
    std::memcpy(area.reserved, SearchMark, sizeof SearchMark);
    for (int i = 0; i < 4; ++i)
        area.reserved[sizeof SearchMark + i] = static_cast<uint8_t>(id >> (8 * i));
}

bool AreaCarries(const DosFindData& area, uint32_t id)
{
    // The mark is compared before the id, so a zeroed area is not taken for search 0.
    if (std::memcmp(area.reserved, SearchMark, sizeof SearchMark) != 0)
        return false;
    uint32_t carried = 0;
    for (int i = 0; i < 4; ++i)
        carried |= static_cast<uint32_t>(area.reserved[sizeof SearchMark + i]) << (8 * i);
    return carried == id;
}

bool SearchSelects(uint8_t entryAttrib, uint8_t searchAttrib)
{
    // A hidden directory (12h) searched for with 10h leaves 12h & 16h & ~10h = 02h, so it is
    // skipped; with 12h nothing is left and it is found.
    return (entryAttrib & ExcludingAttributes & ~searchAttrib) == 0;
}

void PackTimestamp(const LocalTime& written, uint16_t& date, uint16_t& time)
{
    LocalTime local = written;
    // The whole moment is replaced, not just the year, and before the subtraction below, which
    // LONG_MIN would overflow.
    if (local.year < EarliestYear)
        local = LocalTime{EarliestYear, 1, 1, 0, 0, 0};
    else if (local.year > LatestYear)
        local = LocalTime{LatestYear, 12, 31, 23, 59, 58};
    int seconds = local.second > 59 ? 59 : local.second;  // a leap second
    long years = local.year - EarliestYear;
    // 15 March 1995 packs to 15 << 9 | 3 << 5 | 15 = 1E6Fh.
    date = static_cast<uint16_t>(years << 9 | local.month << 5 | local.day);
    time = static_cast<uint16_t>(local.hour << 11 | local.minute << 5 | seconds / 2);
}

uint32_t DosSizeOf(uint64_t size)
{
    return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

void FillArea(DosFindData& area, const FoundEntry& entry, const std::string& dosName)
{
    area.attrib = entry.attrib;
    PutWord(area.time, entry.time);
    PutWord(area.date, entry.date);
    PutWord(area.size, static_cast<uint16_t>(entry.size & 0xFFFF));
    PutWord(area.size + 2, static_cast<uint16_t>(entry.size >> 16));
    std::memset(area.name, 0, sizeof area.name);
    // At most 12 characters go into the 13 zeroed bytes, so the last stays NUL.
    std::memcpy(area.name, dosName.data(), dosName.size() < 12 ? dosName.size() : 12);
}

std::string LastPartOf(const std::string& completed)
{
    // Without a backslash rfind gives npos, and npos + 1 wraps to 0: the whole string comes back.
    return completed.substr(completed.rfind('\\') + 1);
}

uint16_t StartSearch(const std::string& pattern, uint16_t attrib, std::string& completed, std::string& namePattern)
{
    if (DosFailed(PrepareName(pattern.substr(0, pattern.find('\0')), true, completed)))
        return DosPathNotFound;
    namePattern = LastPartOf(completed);
    if (namePattern.empty())
        return DosNoMoreFiles;  // a root has no entry of its own to find
    // Only the low byte counts, and only 08h exactly; 18h goes on as a search that also takes
    // directories.
    if ((attrib & 0xFF) == AttrVolume)
        return DosNoMoreFiles;
    return DosOk;
}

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
