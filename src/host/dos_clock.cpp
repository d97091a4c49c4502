// The current date, held to the range DOS can give.
#include "host/dos_clock.h"

#include "host/portable/host_clock.h"

namespace {

constexpr DosDate EarliestDate{1980, 1, 1};
constexpr DosDate LatestDate{65535, 12, 31};

}  // namespace

DosDate DosGetDate()
{
    HostDate local = HostLocalDate();
    if (local.year < EarliestDate.year)
        return EarliestDate;
    if (local.year > LatestDate.year)
        return LatestDate;
    return DosDate{static_cast<uint16_t>(local.year), local.month, local.day};
}
