// The current date from the host clock.
#include "host/dos_clock.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "host/posix/time_zone.h"

namespace {

constexpr DosDate EarliestDate{1980, 1, 1};
constexpr DosDate LatestDate{65535, 12, 31};

// Whether the zone has been read, and TZ as it stood then (none: unset).
bool zoneRead = false;
std::optional<std::string> zoneReadFrom;

std::optional<std::string> CurrentZoneSetting()
{
    const char* zone = std::getenv("TZ");
    return zone != nullptr ? std::optional<std::string>(zone) : std::nullopt;
}

}  // namespace

// tzset() alone would look at the zone file again on every call when TZ is
// unset; a change of TZ is what can happen within a run.
void TakeTimeZone()
{
    std::optional<std::string> zone = CurrentZoneSetting();
    if (zoneRead && zoneReadFrom == zone)
        return;
    tzset();
    zoneRead = true;
    zoneReadFrom = zone;
}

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
