// The local date from the Windows clock, which applies its time zone on
// every reading. A SYSTEMTIME year never passes 30827.
#include "host/portable/host_clock.h"

#include <windows.h>

HostDate HostLocalDate()
{
    SYSTEMTIME local;
    GetLocalTime(&local);
    return HostDate{local.wYear, static_cast<uint8_t>(local.wMonth), static_cast<uint8_t>(local.wDay)};
}
