// The date of a run from the host's own clock, with no faketime in
// between: the only way to reach the clock of a static binary, which no
// preloaded library can.
#include <gtest/gtest.h>

#include <ctime>

#include "test_support.h"

namespace {

const std::string Schedule = "NAME=My BBS\r\nNET=123\r\nNODE=45\r\nCITY=Raleigh\r\nAREA=919\r\n";

// The day of the moment in a zone east of UTC by the given seconds.
struct tm DayOf(time_t moment, int eastOfUtc)
{
    time_t shifted = moment + eastOfUtc;
    struct tm day {};
    gmtime_r(&shifted, &day);
    return day;
}

std::string Formatted(const struct tm& day, const char* format)
{
    char text[32];
    strftime(text, sizeof text, format, &day);
    return text;
}

// A run on the real clock reports and tags exactly what the built program
// does with its clock faked to that day, and shows that day. The day is read
// before and after the run; a run across midnight is tried again.
TEST(RunClock, TheRealClockGivesTheStampsOfToday)
{
    struct Zone {
        const char* tz;
        int eastOfUtc;
    } zones[] = {{"UTC", 0}, {"<+14>-14", 14 * 3600}, {"<-11>11", -11 * 3600}};
    for (const Zone& zone : zones) {
        SCOPED_TRACE(zone.tz);
        bool done = false;
        for (int attempt = 0; attempt < 3 && !done; ++attempt) {
            BbsDirectory real(Schedule);
            time_t start = time(nullptr);
            RunResult run = RunVelktag({"/Z1"}, {"QXPATH=" + real.dir.path, "TZ=" + std::string(zone.tz)});
            std::string day = Formatted(DayOf(start, zone.eastOfUtc), "%Y-%m-%d");
            if (Formatted(DayOf(time(nullptr), zone.eastOfUtc), "%Y-%m-%d") != day)
                continue;
            done = true;

            BbsDirectory faked(Schedule);
            std::vector<std::string> argv = AtNoonOf(day);
            argv.insert(argv.end(), {VELKTAG_BINARY, "/Z1"});
            RunResult expected = RunProgram(argv, {"QXPATH=" + faked.dir.path, "TZ=" + std::string(zone.tz)});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, expected.out);
            EXPECT_EQ(ReadBytes(real.file()), ReadBytes(faked.file()));
            // The reference could be wrong the same way: the date itself.
            struct tm today = DayOf(start, zone.eastOfUtc);
            std::string display = std::to_string(today.tm_mon + 1) + Formatted(today, "/%d/%Y");
            EXPECT_NE(run.out.find("  -  " + display + "\r\n"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find(Formatted(today, " .J%y%j ")), std::string::npos) << run.out;
        }
        EXPECT_TRUE(done) << "the day changed during each of three runs";
    }
}

}  // namespace
