// DateConvert on arbitrary strings and formats: it never reads or writes
// outside them, never resizes them, lower-cases only the format's first
// character, and within its callers' limits gives exactly what a plain
// reference computes. "J" then "G" gives every valid date back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "support/date_convert.h"

namespace {

const int MonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsLeap(int year)
{
    // Years arrive here as 0 to 99, so there is no century rule, and year 0 counts as a leap year.
    return year % 4 == 0;
}

// Sums the whole months ahead of this one, so January gives 0 and March of year 4 gives 31 + 29 =
// 60. A month above 13 would read past the table.
int DaysBefore(int month, int year)
{
    int days = 0;
    for (int m = 1; m < month; ++m)
        days += MonthLength[m - 1] + (m == 2 && IsLeap(year) ? 1 : 0);
    return days;
}

int DigitValue(char c)
{
    // The low four bits of '0' to '9' are the digit itself, and those of a blank are 0, so " 7"
    // reads as 7.
    return static_cast<unsigned char>(c) & 15;
}

bool IsDigitOrBlank(char c)
{
    return c == ' ' || (c >= '0' && c <= '9');
}

std::string Decimal(int value)
{
    return std::to_string(value);
}

std::string TwoDigits(int value)
{
    return (value <= 9 ? "0" : "") + Decimal(value);
}

// "J" into a buffer of the caller's length: zeros, the year in the first
// two characters, the day of the year right-aligned.
std::string ExpectedJulian(int month, int day, int year, size_t length)
{
    // The length must be at least 5, so that the year and a three-digit day cannot overlap. March
    // 1 of year 4 in eight characters gives "04000061".
    std::string buffer(length, '0');
    std::string dayOfYear = Decimal(DaysBefore(month, year) + day);
    buffer.replace(length - dayOfYear.size(), dayOfYear.size(), dayOfYear);
    std::string yearText = Decimal(year);
    buffer.replace(2 - yearText.size(), yearText.size(), yearText);
    return buffer;
}

// "G": month/day/year written at the end of the buffer, the rest kept.
bool ExpectedCalendar(int year, int dayOfYear, std::string& buffer)
{
    int month = 12;
    // Stops at the latest month that starts before the day. Day 60 is February 29 in year 4 (60 <=
    // 60 passes March by), but March 1 in year 5.
    while (month > 1 && dayOfYear <= DaysBefore(month, year))
        --month;
    int day = dayOfYear - DaysBefore(month, year);
    // December takes whatever is left over, so its day may pass 31; above 99 it no longer fits two
    // digits. False leaves the buffer untouched.
    if (dayOfYear < 1 || day > 99)
        return false;
    // The year gets no leading zero, so years 0 to 9 make seven characters, not eight.
    std::string text = TwoDigits(month) + "/" + TwoDigits(day) + "/" + Decimal(year);
    buffer.replace(buffer.size() - text.size(), text.size(), text);
    return true;
}

void CheckArbitrary(const std::string& dateText, const std::string& buffer, const std::string& format)
{
    // DateConvert changes both strings in place, so it gets copies and the originals stay for
    // comparison.
    std::string out = buffer;
    std::string fmt = format;
    int16_t result = DateConvert(dateText, out, fmt);
    FUZZ_CHECK(out.size() == buffer.size(), "the buffer is never resized");
    FUZZ_CHECK(fmt.size() == format.size(), "the format is never resized");
    if (format.empty()) {
        FUZZ_CHECK(result == -1 || result == 0, "an empty format gives -1 or 0");
        // Leaving here matters: substr(1) on an empty string throws.
        return;
    }
    FUZZ_CHECK(fmt[0] == static_cast<char>(format[0] | 32), "the format's first character gets bit 5");
    FUZZ_CHECK(fmt.substr(1) == format.substr(1), "the rest of the format is untouched");
    char selector = fmt[0];
    if (selector != 'j' && selector != 'g') {
        FUZZ_CHECK(result == -1, "any other format is refused");
        FUZZ_CHECK(out == buffer, "a refused format leaves the buffer");
        return;
    }
    FUZZ_CHECK(result == 0 || result == -1, "the result is 0 or -1");

    if (selector == 'j') {
        // Outside these limits only the checks above apply.
        if (dateText.size() < 8 || buffer.size() < 5)
            return;
        // Positions 2 and 5 hold the separators, which may be any byte.
        for (size_t at : {0, 1, 3, 4, 6, 7})
            if (!IsDigitOrBlank(dateText[at]))
                return;
        int month = DigitValue(dateText[0]) * 10 + DigitValue(dateText[1]);
        int day = DigitValue(dateText[3]) * 10 + DigitValue(dateText[4]);
        int year = DigitValue(dateText[6]) * 10 + DigitValue(dateText[7]);
        // This also keeps DaysBefore inside its table. The day is not limited: 0 or 99 must still
        // succeed.
        if (month < 1 || month > 12)
            return;
        FUZZ_CHECK(result == 0, "J within its limits succeeds");
        FUZZ_CHECK(out == ExpectedJulian(month, day, year, buffer.size()), "J gives yy, zeros, the day of the year");
        return;
    }
    if (dateText.size() < 5 || buffer.size() < 8)
        return;
    for (size_t at = 0; at < 5; ++at)
        if (!IsDigitOrBlank(dateText[at]))
            return;
    int year = DigitValue(dateText[0]) * 10 + DigitValue(dateText[1]);
    int dayOfYear = DigitValue(dateText[2]) * 100 + DigitValue(dateText[3]) * 10 + DigitValue(dateText[4]);
    std::string expected = buffer;
    if (!ExpectedCalendar(year, dayOfYear, expected))
        return;
    FUZZ_CHECK(result == 0, "G within its limits succeeds");
    FUZZ_CHECK(out == expected, "G writes mm/dd/yy at the end and keeps the rest");
}

// Every valid date: "J" then "G" gives it back.
void CheckRoundTrip(int month, int day, int year)
{
    std::string dateText = TwoDigits(month) + "-" + TwoDigits(day) + "-" + TwoDigits(year);
    std::string julian(5, ' ');
    // Set anew before each call, because the call leaves it in lower case.
    std::string format = "J";
    FUZZ_CHECK(DateConvert(dateText, julian, format) == 0 && format == "j", "J succeeds and lower-cases J");
    FUZZ_CHECK(julian == TwoDigits(year) + std::string(3 - Decimal(DaysBefore(month, year) + day).size(), '0') +
                             Decimal(DaysBefore(month, year) + day),
               "J gives yyddd");
    std::string calendar(8, ' ');
    format = "G";
    FUZZ_CHECK(DateConvert(julian, calendar, format) == 0 && format == "g", "G succeeds and lower-cases G");
    // With a one-digit year the text is seven characters, so the first blank of the buffer must
    // survive, as in " 02/03/4".
    std::string back = TwoDigits(month) + "/" + TwoDigits(day) + "/" + Decimal(year);
    FUZZ_CHECK(calendar == std::string(8 - back.size(), ' ') + back, "J then G gives the date back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    // Every input also names one valid date.
    int year = data[0] % 100;
    int month = data[1] % 12 + 1;
    int length = MonthLength[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
    // The remainder plus 1 runs from 1 to the month's length, so the date is valid for every byte.
    CheckRoundTrip(month, data[2] % length + 1, year);

    // The rest: three strings, the first two lengths taken from the input.
    std::string rest(reinterpret_cast<const char*>(data) + 3, size - 3);
    if (rest.size() < 2)
        return 0;
    // Lengths 0 to 15 fall on both sides of the limits of 5 and 8.
    size_t dateLength = static_cast<unsigned char>(rest[0]) % 16;
    size_t bufferLength = static_cast<unsigned char>(rest[1]) % 16;
    rest = rest.substr(2);
    std::string dateText = rest.substr(0, dateLength);
    // Skips what was really taken: substr cuts short at the end of the input, and skipping
    // dateLength could then throw.
    rest = rest.substr(dateText.size());
    std::string buffer = rest.substr(0, bufferLength);
    std::string format = rest.substr(buffer.size());
    CheckArbitrary(dateText, buffer, format);
    return 0;
}
