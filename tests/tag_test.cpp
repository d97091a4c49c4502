/*
 * Checks tag building and day counting in process, on literal inputs with their results written
 * out. ComposeTag fills a head and a tail, and PlaceTag joins such a pair to a padded name or
 * refuses it. The tests touch no file and share only the guillemet strings, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include "runtime/errors.h"
#include "tag/date_stamps.h"
#include "tag/tag.h"

namespace {

const std::string Guillemets[2] = {std::string(1, '\xAE'), std::string(1, '\xAF')};

TEST(TagMarker, FoundOnlyAsTheExactBytesWithTheirSpace)
{
    struct Case {
        const char* name;
        bool tagged;
    } cases[] = {
        {"My BBS", false},
        {"My BBS ~VELK Zone 1/919 -", true},
        {"~VELK ", true},
        {"My BBS ~VELK", false},       // no space after the marker
        {"My BBS ~velk Zone", false},  // case matters
        {"~VELKZone", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HasTagMarker(c.name), c.tagged) << c.name;
}

TEST(TagComposition, FieldsInOrderWithTheirLabels)
{
    std::string head, tail;
    ComposeTag({'1', "919", "91074", "1534", "001|002", "Raleigh"}, head, tail);
    EXPECT_EQ(head, "~VELK Zone 1/919 -");
    EXPECT_EQ(tail, " .J91074 .E1534 .B001|002 " + Guillemets[0] + "Raleigh" + Guillemets[1]);
}

TEST(TagComposition, EmptyPiecesKeepTheirLabels)
{
    std::string head, tail;
    ComposeTag({' ', "", "", "0", "", ""}, head, tail);
    EXPECT_EQ(head, "~VELK Zone  / -");
    EXPECT_EQ(tail, " .J .E0 .B " + Guillemets[0] + Guillemets[1]);
}

TEST(TagPlacement, PadsToColumn61Or141AndRefusesLongerNames)
{
    // A name of 62 is past the first column, so 79 spaces take it to 141.
    struct Case {
        size_t nameLength;
        bool placed;
        size_t spaces;
    } cases[] = {
        {0, true, 61}, {1, true, 60}, {61, true, 0}, {62, true, 79}, {141, true, 0}, {142, false, 0}, {300, false, 0},
    };
    for (const auto& c : cases) {
        std::string name(c.nameLength, 'n');
        // The filler text shows that a refusal leaves the output alone.
        std::string placed = "untouched";
        ASSERT_EQ(PlaceTag(name, "H", "T", placed), c.placed) << c.nameLength;
        if (c.placed)
            EXPECT_EQ(placed, name + std::string(c.spaces, ' ') + "HT") << c.nameLength;
        else
            EXPECT_EQ(placed, "untouched");
    }
}

// The NAME= line must stay readable by the next run: 32,766 bytes at most.
TEST(TagPlacement, ATagLineTooLongToReadBackIsRefused)
{
    const std::string head = "~VELK Zone 1/919 -";
    for (size_t lineLength : {size_t(32766), size_t(32767), size_t(40000)}) {
        // 5 is the length of NAME= and 61 the padded name; with a head of 18, the longest accepted
        // tail is 32766 - 84 = 32682.
        std::string tail(lineLength - 5 - 61 - head.size(), 't');
        std::string placed;
        EXPECT_EQ(PlaceTag("short", head, tail, placed), lineLength <= 32766) << lineLength;
        EXPECT_EQ(placed.size() + 5, lineLength <= 32766 ? lineLength : 5);
    }
}

// The values count 365 days a year, plus one for a leap year from its first day on: 91074 is 4 *
// 365 + 1 + 73 = 1534. So 365 is skipped between 87365 and 88001, and 88366 and 89001 share 731.
// Year 00 lies 87 years before 87, and empty text is its day 0.
TEST(DayNumber, WorkedValues)
{
    struct Case {
        const char* julian;
        int32_t day;
    } cases[] = {
        {"80001", -2556}, {"86365", -1},     {"87001", 0},      {"87002", 1},      {"87365", 364},
        {"88001", 366},   {"88060", 425},    {"88366", 731},    {"89001", 731},    {"90278", 1373},
        {"91074", 1534},  {"99365", 4747},   {"00001", -31776}, {"00060", -31717}, {"00366", -31411},
        {"01001", -31411}, {"24001", -23010}, {"25166", -22480}, {"", -31777},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DayNumberOf(c.julian), c.day) << c.julian;
}

} // namespace
