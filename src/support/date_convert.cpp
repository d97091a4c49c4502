// The date conversion between month-day-year and the Julian form yyddd.
#include "support/date_convert.h"

#include <cstddef>

namespace {

// Days of the year before the first day of each month.
const uint16_t CommonMonthStarts[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
const uint16_t LeapMonthStarts[12] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};

// The widths the two directions need of their strings.
constexpr size_t JulianDateTextLength = 8;
constexpr size_t JulianBufferLength = 5;
constexpr size_t CalendarDateTextLength = 5;
constexpr size_t CalendarBufferLength = 8;

// A two-digit year ends at 99; a day of the month written as "dd" too.
constexpr unsigned LargestTwoDigitValue = 99;

// The month, day and year of one call and its day of the year.
struct WorkingDate {
    uint8_t month = 0;
    uint8_t day = 0;
    uint8_t year = 0;
    uint16_t dayOfYear = 0;
};

// Every character gives its low four bits: "0" to "9" their digits, a blank 0.
unsigned DigitAt(const std::string& text, size_t index)
{
    return static_cast<unsigned char>(text[index]) & 15u;
}

uint8_t TwoDigitField(const std::string& text, size_t first)
{
    return static_cast<uint8_t>(DigitAt(text, first) * 10 + DigitAt(text, first + 1));
}

uint16_t ThreeDigitField(const std::string& text, size_t first)
{
    return static_cast<uint16_t>(DigitAt(text, first) * 100 + DigitAt(text, first + 1) * 10 +
                                 DigitAt(text, first + 2));
}

// A year whose two-digit value is divisible by 4; there is no century rule.
const uint16_t* MonthStartsOf(uint8_t year)
{
    return (year & 3u) == 0 ? LeapMonthStarts : CommonMonthStarts;
}

// Writes the number in decimal leftwards, its units digit at index `last`,
// at least one digit and no leading zeros. Returns the index left of the
// text written. Digits that would fall in front of the text are dropped;
// the callers' checks make sure none does.
size_t WriteDecimalLeftwards(std::string& text, size_t last, unsigned value)
{
    size_t place = last + 1;
    do {
        if (place == 0)
            return 0;
        --place;
        text[place] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return place;
}

// Writes a character left of index `next`; returns the new leftmost index.
size_t WriteLeftOf(std::string& text, size_t next, char c)
{
    if (next == 0)
        return 0;
    text[next - 1] = c;
    return next - 1;
}

// A number of two places: its decimal digits and a "0" in front when 9 or less.
size_t WriteTwoPlacesLeftOf(std::string& text, size_t next, unsigned value)
{
    if (next == 0)
        return 0;
    next = WriteDecimalLeftwards(text, next - 1, value);
    if (value <= 9)
        next = WriteLeftOf(text, next, '0');
    return next;
}

int16_t ToJulian(const std::string& dateText, std::string& buffer)
{
    if (dateText.size() < JulianDateTextLength || buffer.size() < JulianBufferLength)
        return -1;
    WorkingDate date;
    date.month = TwoDigitField(dateText, 0);
    date.day = TwoDigitField(dateText, 3);
    date.year = TwoDigitField(dateText, 6);
    if (date.month < 1 || date.month > 12 || date.year > LargestTwoDigitValue)
        return -1;

    buffer.assign(buffer.size(), '0');
    date.dayOfYear = static_cast<uint16_t>(MonthStartsOf(date.year)[date.month - 1] + date.day);
    WriteDecimalLeftwards(buffer, buffer.size() - 1, date.dayOfYear);
    WriteDecimalLeftwards(buffer, 1, date.year);
    return 0;
}

int16_t ToCalendar(const std::string& dateText, std::string& buffer)
{
    if (dateText.size() < CalendarDateTextLength || buffer.size() < CalendarBufferLength)
        return -1;
    WorkingDate date;
    date.year = TwoDigitField(dateText, 0);
    date.dayOfYear = ThreeDigitField(dateText, 2);
    if (date.dayOfYear == 0 || date.year > LargestTwoDigitValue)
        return -1;

    // From December back: the first month that starts before the day is it.
    const uint16_t* starts = MonthStartsOf(date.year);
    unsigned month = 12;
    while (date.dayOfYear <= starts[month - 1])
        --month;
    unsigned day = date.dayOfYear - starts[month - 1];
    if (day > LargestTwoDigitValue)
        return -1;
    date.month = static_cast<uint8_t>(month);
    date.day = static_cast<uint8_t>(day);

    size_t next = WriteDecimalLeftwards(buffer, buffer.size() - 1, date.year);
    next = WriteLeftOf(buffer, next, '/');
    next = WriteTwoPlacesLeftOf(buffer, next, date.day);
    next = WriteLeftOf(buffer, next, '/');
    WriteTwoPlacesLeftOf(buffer, next, date.month);
    return 0;
}

}  // namespace

int16_t DateConvert(const std::string& dateText, std::string& buffer, std::string& format)
{
    if (format.empty())
        return -1;
    // Bit 5 makes the letter lower case, in the caller's own string.
    format[0] = static_cast<char>(format[0] | 32);
    if (format[0] == 'j')
        return ToJulian(dateText, buffer);
    if (format[0] == 'g')
        return ToCalendar(dateText, buffer);
    return -1;
}
