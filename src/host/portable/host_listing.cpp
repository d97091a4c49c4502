// What both hosts' listings give the search alike: the DOS form of an
// entry's time and size, the attributes a search selects, and a listing
// that cannot be read on.
#include "host/portable/host_listing.h"

#include "host/portable/dos_attributes.h"

namespace {

constexpr uint8_t ExcludingAttributes = AttrHidden | AttrSystem | AttrDirectory;
constexpr int EarliestYear = 1980;
constexpr int LatestYear = 2107;  // seven bits of years from 1980

}  // namespace

DosStatus ListingUnreadable(DosStatus answer)
{
    return DosDeviceFailed(answer) ? answer : DosAnswer(DosAccessDenied);
}

bool SearchSelects(uint8_t entryAttrib, uint8_t searchAttrib)
{
    return (entryAttrib & ExcludingAttributes & ~searchAttrib) == 0;
}

void PackTimestamp(const LocalTime& written, uint16_t& date, uint16_t& time)
{
    LocalTime local = written;
    if (local.year < EarliestYear)
        local = LocalTime{EarliestYear, 1, 1, 0, 0, 0};
    else if (local.year > LatestYear)
        local = LocalTime{LatestYear, 12, 31, 23, 59, 58};
    int seconds = local.second > 59 ? 59 : local.second;  // a leap second
    long years = local.year - EarliestYear;
    date = static_cast<uint16_t>(years << 9 | local.month << 5 | local.day);
    time = static_cast<uint16_t>(local.hour << 11 | local.minute << 5 | seconds / 2);
}

uint32_t DosSizeOf(uint64_t size)
{
    return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

