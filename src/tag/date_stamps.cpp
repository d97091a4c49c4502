#include "tag/date_stamps.h"

#include <cmath>
#include <cstdio>

#include "runtime/text.h"
#include "support/date_convert.h"

namespace {

constexpr double DaysPerYear = 365.25;
// The count of 1 January 1987, day 0: the floor of 87 * DaysPerYear, + 1.
constexpr int32_t DayNumberBase = 31777;

// mm-dd-yyyy.
std::string DateText(const DosDate& today)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02u-%02u-%04u", unsigned{today.month}, unsigned{today.day},
                  unsigned{today.year});
    return text;
}

std::string JulianDate(const DosDate& today)
{
    std::string text = DateText(today);
    std::string dateText = JoinText({MidText(text, 1, 6), text.substr(text.size() - 2)});
    std::string buffer(5, ' ');
    // The routine lower-cases the format it is given: hand it a fresh copy.
    std::string format = "J";
    if (DateConvert(dateText, buffer, format) != 0)
        return "";
    return buffer;
}

// The leading decimal digits of a text as a number; none read as 0.
int32_t DecimalValue(const std::string& text)
{
    int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::string DisplayDate(const DosDate& today)
{
    std::string text = DateText(today);
    std::string shown = JoinText({MidText(text, 1, 2), "/", MidText(text, 4, 2), "/", MidText(text, 7, 4)});
    if (shown[0] == '0')
        shown = shown.substr(shown.size() - 9);
    return shown;
}

int32_t DayNumberOf(const std::string& julianDate)
{
    int32_t yy = DecimalValue(julianDate.substr(0, 2));
    int32_t ddd = DecimalValue(julianDate.size() >= 3 ? julianDate.substr(julianDate.size() - 3) : julianDate);
    auto count = static_cast<int32_t>(std::floor(yy * DaysPerYear) + ddd);
    return count - DayNumberBase;
}

void JulianDateAndDayNumber(const DosDate& today, std::string& julianDate, std::string& dayNumberText)
{
    julianDate = JulianDate(today);
    dayNumberText = std::to_string(DayNumberOf(julianDate));
}
