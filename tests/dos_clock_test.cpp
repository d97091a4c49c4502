#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "host/dos_clock.h"

namespace {

// Sets TZ for the test and puts the old value back afterwards.
struct ZoneSetting {
    explicit ZoneSetting(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            saved = old;
        setenv("TZ", zone, 1);
    }
    ~ZoneSetting()
    {
        if (saved)
            setenv("TZ", saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::optional<std::string> saved;
};

// The calendar date at an offset east of UTC, worked out without the
// local-time functions.
DosDate DateAtOffset(time_t when, long secondsEast)
{
    time_t shifted = when + secondsEast;
    std::tm utc{};
    gmtime_r(&shifted, &utc);
    return DosDate{static_cast<uint16_t>(utc.tm_year + 1900), static_cast<uint8_t>(utc.tm_mon + 1),
                   static_cast<uint8_t>(utc.tm_mday)};
}

bool SameDate(const DosDate& a, const DosDate& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

TEST(DosGetDate, TheLocalDateOfTheZoneInForceAtEachCall)
{
    // POSIX zone strings count hours west of UTC: "-14" is 14 hours east.
    struct Case {
        const char* zone;
        long secondsEast;
    } cases[] = {{"EAST-14", 14 * 3600}, {"WEST+12", -12 * 3600}, {"UTC0", 0}, {"EAST-14", 14 * 3600}};
    for (const auto& c : cases) {
        ZoneSetting zone(c.zone);
        for (;;) {
            time_t before = time(nullptr);
            DosDate today = DosGetDate();
            time_t after = time(nullptr);
            DosDate expected = DateAtOffset(before, c.secondsEast);
            if (!SameDate(expected, DateAtOffset(after, c.secondsEast)))
                continue;  // midnight passed during the call: read again
            EXPECT_TRUE(SameDate(today, expected))
                << c.zone << ": " << today.year << "-" << int{today.month} << "-" << int{today.day};
            break;
        }
    }
}

}  // namespace
