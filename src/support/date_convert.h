// DateConvert: month-day-year to a Julian date yyddd ("J") and back ("G").
#pragma once

#include <cstdint>
#include <string>

// Returns 0 after either conversion and -1 for any other format. The
// format's first character is lower-cased in the caller's string; the buffer
// is overwritten inside its length and never resized.
int16_t DateConvert(const std::string& dateText, std::string& buffer, std::string& format);
