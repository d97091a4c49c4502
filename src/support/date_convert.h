// DateConvert: month-day-year to a Julian date yyddd ("J") and back ("G").
#pragma once

#include <cstdint>
#include <string>

// Returns 0 after either conversion and -1 for any other format. The
// format's first character is lower-cased in the caller's string; the buffer
// is overwritten inside its length and never resized.
//
// "J" reads mm-dd-yy (the separators are never read), fills the buffer with
// "0", puts the day of the year right-aligned at its end and the year in its
// first two characters: "03-05-87" into five blanks gives "87064". "G" reads
// yyddd and writes mm/dd/yy right-aligned into the buffer, leaving what
// stands in front of it: "87064" into eight blanks gives "03/05/87". Every
// character counts as its code AND 15, so a blank reads as 0; the day is
// not checked against its month ("02-30-87" gives "87061"), and in "G" a day
// of the year past the year's end counts on into December.
//
// Input the conversion cannot hold is refused: the result is -1 and the
// buffer is untouched (the format is still lower-cased). That is
// - an empty format (then nothing at all changes);
// - for "J": a date text under 8 characters, a buffer under 5, a month of 0
//   or above 12, a year of 100 or more (which only non-digits can give);
// - for "G": a date text under 5 characters, a buffer under 8, a day of the
//   year of 0, one whose day would be 100 or more (above 433 in a common
//   year, 434 in a leap year), a year of 100 or more.
// Nothing outside the date text, the buffer and the format's first
// character is ever read or written.
int16_t DateConvert(const std::string& dateText, std::string& buffer, std::string& format);
