// Function 2Ah: the current date.
#pragma once

#include <cstdint>

struct DosDate {
    uint16_t year;   // 1980 on
    uint8_t month;   // 1 to 12
    uint8_t day;     // 1 to 31
};

// The host's local date, read afresh on every call.
DosDate DosGetDate();
