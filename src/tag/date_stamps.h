// The date stamps of the tag and the report, each from the run's one
// reading of the date.
#pragma once

#include <cstdint>
#include <string>

#include "host/dos_clock.h"

// m/dd/yyyy: the month without its leading zero.
std::string DisplayDate(const DosDate& today);

// The Julian date yyddd of the tag and the DayNumber text.
void JulianDateAndDayNumber(const DosDate& today, std::string& julianDate, std::string& dayNumberText);

// The DayNumber of a Julian date yyddd: day 0 is 1 January 1987.
int32_t DayNumberOf(const std::string& julianDate);
