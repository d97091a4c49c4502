/*
 * Checks how a schedule file is read into trimmed lines and node settings, and how it is written
 * back with a new name. The reading tests go through ReadFrom, which puts the given bytes in a
 * temporary file, calls ReadSchedule and turns a raised error into a number they can compare. The
 * last test calls WriteSchedule directly and compares the bytes on disk.
 */
#include <gtest/gtest.h>

#include "runtime/errors.h"
#include "schedule/line_file.h"
#include "schedule/schedule_file.h"
#include "test_support.h"

namespace {

// With raised at 0 the read went through; otherwise the lines and settings may be incomplete.
struct Read {
    std::vector<std::string> lines;
    NodeSettings settings;
    int16_t raised = 0;
};

Read ReadFrom(const std::string& bytes)
{
    TempDir dir;
    WriteBytes(dir.path + "/SCHEDULE.BBS", bytes);
    Read read;
    try {
        ReadSchedule(dir.path + "/SCHEDULE.BBS", read.lines, read.settings);
    } catch (const RaisedError& e) {
        // Keeps a channel left open by the failed read from carrying over into the next one.
        CloseAllChannels();
        read.raised = e.errorNumber;
    }
    return read;
}

TEST(ScheduleSettings, KeysAndValues)
{
    // The short values are cut to three characters, a leading blank included: "NET= 123" gives "
    // 12". Blanks before a key are dropped, a tab is not.
    struct Case {
        const char* line;
        std::string NodeSettings::*setting;
        const char* value;
    } cases[] = {
        {"NET=123", &NodeSettings::net, "123"},
        {"net=123", &NodeSettings::net, "123"},
        {"NET= 123", &NodeSettings::net, " 12"},
        {"NET=12", &NodeSettings::net, "12"},
        {"NETWORK=5", &NodeSettings::net, ""},
        {"NET =123", &NodeSettings::net, ""},
        {"NODE=12345", &NodeSettings::node, "123"},
        {"Node=4", &NodeSettings::node, "4"},
        {"AREA=9", &NodeSettings::area, "9"},
        {"AREA=9194", &NodeSettings::area, "919"},
        {"   NAME=My BBS   ", &NodeSettings::name, "My BBS"},
        {"NAME= My BBS", &NodeSettings::name, " My BBS"},
        {"NAME:My BBS", &NodeSettings::name, ""},
        {"nAmE=Mixed Case Kept", &NodeSettings::name, "Mixed Case Kept"},
        {"CITY=Raleigh, NC", &NodeSettings::city, "Raleigh, NC"},
        {"\tCITY=Tabbed", &NodeSettings::city, ""},
        {"CITY=", &NodeSettings::city, ""},
    };
    for (const auto& c : cases) {
        Read read = ReadFrom(std::string(c.line) + "\r\n");
        EXPECT_EQ(read.raised, 0) << c.line;
        EXPECT_EQ(read.settings.*c.setting, c.value) << c.line;
    }
}

TEST(ScheduleSettings, TheLastLineOfAKeyWinsEvenWhenEmpty)
{
    Read read = ReadFrom("NAME=First\r\nNAME=Second\r\nCITY=A\r\nCITY=\r\n");
    EXPECT_EQ(read.settings.name, "Second");
    EXPECT_EQ(read.settings.city, "");
}

TEST(ScheduleLines, KeptTrimmedInFileOrder)
{
    Read read = ReadFrom("  A  \r\n\r\n\tB \r\nC");
    EXPECT_EQ(read.lines, (std::vector<std::string>{"A", "", "\tB", "C"}));
}

TEST(ScheduleLines, FiftyLinesAreHeldAndTheFiftyFirstIsRefused)
{
    std::string fifty;
    for (int i = 0; i < 50; ++i)
        fifty += "L\r\n";
    EXPECT_EQ(ReadFrom(fifty).lines.size(), 50u);
    EXPECT_EQ(ReadFrom(fifty).raised, 0);
    // The 51st line is empty and still counts.
    EXPECT_EQ(ReadFrom(fifty + "\r\n").raised, 9);
}

TEST(ScheduleWriteBack, EveryNameLineGetsTheNewName)
{
    TempDir dir;
    std::string path = dir.path + "/SCHEDULE.BBS";
    // The key matches in either case and is written back as NAME=, but NAMES= is another key.
    std::vector<std::string> lines = {"name=Old", "", "NET=123", "NAME=Older", "NAMES=kept"};
    WriteSchedule(path, lines, "New  tag");
    EXPECT_EQ(ReadBytes(path), "NAME=New  tag\r\n\r\nNET=123\r\nNAME=New  tag\r\nNAMES=kept\r\n");
}

} // namespace
