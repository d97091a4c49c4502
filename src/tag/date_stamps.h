// The date stamps of the tag and the report, from the current date.
#pragma once

#include <string>

// mm-dd-yyyy from a fresh reading of the current date.
std::string CurrentDateText();

// m/dd/yyyy: the month without its leading zero.
std::string DisplayDate();

// The Julian date yyddd of the tag and the DayNumber text, each from its
// own conversion of fresh readings.
void JulianDateAndDayNumber(std::string& julianDate, std::string& dayNumberText);

// The DayNumber of a Julian date yyddd: day 0 is 1 January 1987.
int32_t DayNumberOf(const std::string& julianDate);
