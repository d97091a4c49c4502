// The current date from the Windows clock.
#include "host/dos_clock.h"

#include <windows.h>

namespace {

constexpr DosDate EarliestDate{1980, 1, 1};

}  // namespace

// Windows applies its time zone on every reading. A SYSTEMTIME year never
// passes 30827, so only the early end is held.
DosDate DosGetDate()
{
    SYSTEMTIME local;
    GetLocalTime(&local);
    if (local.wYear < EarliestDate.year)
        return EarliestDate;
    return DosDate{local.wYear, static_cast<uint8_t>(local.wMonth), static_cast<uint8_t>(local.wDay)};
}
