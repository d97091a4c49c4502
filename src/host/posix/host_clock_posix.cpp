// The local date from the host clock.
#include "host/portable/host_clock.h"

#include <cstdint>
#include <ctime>
#include <limits>

#include "host/posix/time_zone.h"

HostDate HostLocalDate()
{
    std::time_t now = std::time(nullptr);
    // The zone may have changed since the last call; localtime_r alone
    // need not look again.
    TakeTimeZone();
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) {
        int64_t beyond = now > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
        return HostDate{beyond, 1, 1};
    }
    return HostDate{local.tm_year + int64_t{1900}, static_cast<uint8_t>(local.tm_mon + 1),
                    static_cast<uint8_t>(local.tm_mday)};
}
