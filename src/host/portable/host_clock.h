// The host's half of the date (dos_clock.cpp).
#pragma once

#include <cstdint>

// The host clock's local date, as the host breaks it down. A clock the
// host cannot break down gives the largest year, or the smallest when it
// lies before 1970.
struct HostDate {
    int64_t year;
    uint8_t month;  // 1 to 12
    uint8_t day;    // 1 to 31
};

HostDate HostLocalDate();
