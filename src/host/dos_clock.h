// Function 2Ah: the current date.
#pragma once

#include <cstdint>

struct DosDate {
    uint16_t year;   // 1980 on
    uint8_t month;   // 1 to 12
    uint8_t day;     // 1 to 31
};

// The host's local date, read afresh on every call (the time zone too, as
// the host has it when the call is made).
// Years past 2099 come as they are. A host clock before 1 January 1980,
// which DOS cannot hold, reads as that day; one past the year 65535, or one
// the host cannot break down, reads as 31 December 65535 (or 1 January 1980
// when it lies before 1970).
DosDate DosGetDate();
