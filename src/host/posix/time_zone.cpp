// The time zone of the host's local time, read again only when TZ changes.
#include "host/posix/time_zone.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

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
