// The current date from the host clock.
#include "host/dos_clock.h"

#include <ctime>

#include "host/posix/time_zone.h"

namespace {

constexpr DosDate EarliestDate{1980, 1, 1};
constexpr DosDate LatestDate{65535, 12, 31};

}  // namespace

DosDate DosGetDate()
{
    std::time_t now = std::time(nullptr);
    // The zone may have changed since the last call; localtime_r alone
    // need not look again.
    TakeTimeZone();
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr)
        return now > 0 ? LatestDate : EarliestDate;
    long year = local.tm_year + 1900L;
    if (year < EarliestDate.year)
        return EarliestDate;
    if (year > LatestDate.year)
        return LatestDate;
    return DosDate{static_cast<uint16_t>(year), static_cast<uint8_t>(local.tm_mon + 1),
                   static_cast<uint8_t>(local.tm_mday)};
}
