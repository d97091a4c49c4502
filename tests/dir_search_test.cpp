/*
 * Runs the directory search against real files in temporary directories and checks the 41-byte
 * record, the choice and order of entries, and the error codes. A test creates its files, starts
 * with DirFindFirst and goes on with DirFindNext; both work on one search state shared by the
 * whole process, so the order of the calls matters and is itself tested. Records start out filled
 * with a marker byte, which lets the failure tests prove that nothing was written. StrLength is
 * checked at the end.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "support/dir_search.h"
#include "test_support.h"

namespace {

// Built from a count and a character, because a string made from the literal "\0" would be empty.
const std::string Nul(1, '\0');

// A word of the record, stored low byte first.
uint16_t RecordWord(const uint8_t (&word)[2])
{
    return static_cast<uint16_t>(word[0] | word[1] << 8);
}

// Puts the drive in front and turns the slashes round, leaving letter case alone: "/tmp/a" becomes
// "C:\tmp\a".
std::string DosPathOf(const std::string& hostPath)
{
    std::string dos = "C:";
    for (char c : hostPath)
        dos += c == '/' ? '\\' : c;
    return dos;
}

// The closing NUL is part of the pattern; without it DirFindFirst returns -1 before searching.
std::string MailBagPattern(const TempDir& dir)
{
    return DosPathOf(dir.path) + "\\MBAG???.COM" + Nul;
}

// A record full of a byte no search writes, to see what a call changed.
FileInfoRecord UntouchedRecord()
{
    FileInfoRecord record;
    std::memset(&record, 0xA5, sizeof record);
    return record;
}

// Comparing raw memory is sound because the record is packed: its 41 bytes are all field bytes,
// with no padding of undefined content.
bool SameBytes(const FileInfoRecord& a, const FileInfoRecord& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The size is passed along so that zero bytes inside the record do not end the string.
std::string Bytes(const FileInfoRecord& record)
{
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// The field has no NUL and is always 12 characters wide, so expected names carry their trailing
// blanks, as in "MBAG1.COM   ".
std::string Name(const FileInfoRecord& record)
{
    return std::string(record.fileName, sizeof record.fileName);
}

TEST(DirSearch, TheRecordOfAnEntryByteForByte)
{
    TempDir dir;
    std::string path = dir.path + "/MBAG001.COM";
    // A size over 65535 is needed to put something in the high word: 70000 = 1 * 65536 + 4464, and
    // 4464 is 1170h, stored as 70h 11h.
    WriteBytes(path, std::string(70000, 'x'));
    SetWriteTime(path, LocalTime(1987, 3, 5, 10, 7, 59));

    FileInfoRecord record = UntouchedRecord();
    ASSERT_EQ(DirFindFirst(record, MailBagPattern(dir), 0), 0);
    // The pieces holding zero bytes are given an explicit length, or they would be cut at the
    // first zero. Comparing the whole record checks field order and packing along with the values.
    const std::string expected = std::string("MBAG001.COM ") + "03/05/87" + "10:07" +
                                 std::string("\x70\x11", 2) +  // sizeLow 4464
                                 std::string("\x01\x00", 2) +  // sizeHigh 1
                                 std::string("\x20\x00", 2) +  // archive
                                 std::string("\x03\x00", 2) + std::string("\x05\x00", 2) +
                                 std::string("\x57\x00", 2) +  // 87
                                 std::string("\x0A\x00", 2) + std::string("\x07\x00", 2);
    EXPECT_EQ(Bytes(record), expected);
    EXPECT_EQ(RecordWord(record.sizeLow), 4464);
    EXPECT_EQ(RecordWord(record.sizeHigh), 1);
    EXPECT_EQ(RecordWord(record.dateYear), 87);
    EXPECT_EQ(RecordWord(record.timeMinute), 7);
    EXPECT_NE(DirFindNext(record), 0);
}

// The packed year has 7 bits counted from 1980, so 2107 (1980 + 127) is the last one that fits.
// Its dateYear is 207, while the text shows 207 % 100 = "07".
TEST(DirSearch, DatesAndTimesOfTheRecord)
{
    struct Case {
        int year, month, day, hour, minute, second;
        const char* dateText;
        const char* timeText;
        uint16_t words[5];  // dateMonth, dateDay, dateYear, timeHour, timeMinute
    } cases[] = {
        {1980, 1, 1, 0, 0, 0, "01/01/80", "00:00", {1, 1, 80, 0, 0}},
        {1987, 3, 5, 10, 7, 59, "03/05/87", "10:07", {3, 5, 87, 10, 7}},
        {1999, 12, 31, 23, 59, 58, "12/31/99", "23:59", {12, 31, 99, 23, 59}},
        {2000, 1, 1, 0, 0, 1, "01/01/00", "00:00", {1, 1, 100, 0, 0}},  // from 2000: the last two digits
        {2009, 10, 9, 9, 10, 0, "10/09/09", "09:10", {10, 9, 109, 9, 10}},
        {2024, 2, 29, 12, 0, 0, "02/29/24", "12:00", {2, 29, 124, 12, 0}},
        {2107, 12, 31, 23, 59, 59, "12/31/07", "23:59", {12, 31, 207, 23, 59}},
        {2150, 6, 1, 8, 0, 0, "12/31/07", "23:59", {12, 31, 207, 23, 59}},  // past DOS dates: the last one
        {1970, 1, 2, 5, 0, 0, "01/01/80", "00:00", {1, 1, 80, 0, 0}},       // before them: the first one
    };
    for (const auto& c : cases) {
        // A new directory for each case leaves one file to match, so the first entry found is the
        // one just stamped.
        TempDir dir;
        std::string path = dir.path + "/MBAG001.COM";
        WriteBytes(path, "x");
        SetWriteTime(path, LocalTime(c.year, c.month, c.day, c.hour, c.minute, c.second));
        FileInfoRecord record = UntouchedRecord();
        ASSERT_EQ(DirFindFirst(record, MailBagPattern(dir), 0), 0) << c.year;
        EXPECT_EQ(std::string(record.dateText, 8), c.dateText) << c.year;
        EXPECT_EQ(std::string(record.timeText, 5), c.timeText) << c.year;
        const uint16_t words[5] = {RecordWord(record.dateMonth), RecordWord(record.dateDay),
                                   RecordWord(record.dateYear), RecordWord(record.timeHour),
                                   RecordWord(record.timeMinute)};
        // Wrapped in vectors so that the elements are compared, not the addresses of the two
        // arrays, and a failure prints both lists.
        EXPECT_EQ(std::vector<uint16_t>(words, words + 5), std::vector<uint16_t>(c.words, c.words + 5))
            << c.year;
    }
}

// Each row makes one directory entry and says whether the search may list it, and under which
// name. The expected list is put together from the host's own order, since the order of creation
// says nothing about the order of listing.
TEST(DirSearch, WhatTheMailBagPatternListsInTheDirectorysOwnOrder)
{
    enum Kind { File, ReadOnly, Directory, Fifo, LinkToFile, LinkToDirectory };
    struct Case {
        const char* hostName;
        Kind kind;
        const char* listedAs;  // nullptr: not listed
    } cases[] = {
        {"MBAG001.COM", File, "MBAG001.COM "},
        {"MBAG002.COM", ReadOnly, "MBAG002.COM "},      // read-only files are ordinary files
        {"MBAG12.COM", File, "MBAG12.COM  "},
        {"MBAG1.COM", File, "MBAG1.COM   "},
        {"MBAG.COM", File, "MBAG.COM    "},
        {"mbag7.com", File, "MBAG7.COM   "},           // the DOS form of a lower-case name
        {"Mbag003.Com", File, "MBAG003.COM "},
        {"mbag8.comx", File, nullptr},                 // no host name is cut to 8.3
        {"MBAG014.COMX", File, nullptr},
        {"MBAG0.COM.BAK", File, nullptr},
        {"MBAGXXXXX.COM", File, nullptr},
        {"MBAG009.COM", LinkToFile, "MBAG009.COM "},   // a link counts as its target
        {"MBAG1234.COM", File, nullptr},
        {"MBAG001.EXE", File, nullptr},
        {"MBAG004.COM", Directory, nullptr},
        {"MBAG005.COM", LinkToDirectory, nullptr},
        {"MBAG006.COM", Fifo, nullptr},                // a system entry
        {".MBAG010.COM", File, nullptr},               // hidden on the host, no DOS form
        {"MBAG 11.COM", File, "MBAG 11.COM "},         // a blank is a character like others
        {"mbag12345.com", File, nullptr},
        {"OTHER.COM", File, nullptr},
    };
    TempDir dir;
    // Created before the rows so that the directory link has a target; the name does not fit the
    // pattern and adds nothing to the list.
    mkdir((dir.path + "/target").c_str(), 0755);
    for (const auto& c : cases) {
        std::string path = dir.path + "/" + c.hostName;
        switch (c.kind) {
        case File:
        case ReadOnly:
            WriteBytes(path, "x");
            // The mode is changed after writing, as an ordinary user could not open a read-only
            // file to fill it.
            if (c.kind == ReadOnly)
                chmod(path.c_str(), 0444);
            break;
        case Directory:
            mkdir(path.c_str(), 0755);
            break;
        case Fifo:
            mkfifo(path.c_str(), 0644);
            break;
        case LinkToFile:
            // The target is relative to the link's own directory and does not exist yet: OTHER.COM
            // is made by the last row. The link dangles until then, so the search must come after
            // the whole loop.
            EXPECT_EQ(symlink("OTHER.COM", path.c_str()), 0);
            break;
        case LinkToDirectory:
            EXPECT_EQ(symlink("target", path.c_str()), 0);
            break;
        }
    }

    std::vector<std::string> expected;
    // Names without a row, such as "target", match nothing and drop out here.
    for (const std::string& hostName : DirectoryOrder(dir.path))
        for (const auto& c : cases)
            if (hostName == c.hostName && c.listedAs)
                expected.push_back(c.listedAs);

    std::vector<std::string> listed;
    FileInfoRecord record = UntouchedRecord();
    // Any non-zero result ends the loop; a search that failed early would show up as a list that
    // is too short.
    for (int16_t result = DirFindFirst(record, MailBagPattern(dir), 0); result == 0; result = DirFindNext(record))
        listed.push_back(Name(record));
    EXPECT_EQ(listed, expected);
}

// The two -1 rows are turned away before DOS is asked, the others come back with a DOS code. In
// both cases the record must keep its marker bytes, because it is filled only after a successful
// answer.
TEST(DirSearch, FailuresLeaveTheRecordAsItWas)
{
    TempDir dir;
    WriteBytes(dir.path + "/MBAG001.COM", "x");
    std::string pattern = MailBagPattern(dir);
    struct Case {
        const char* note;
        std::string pattern;
        int16_t result;
    } cases[] = {
        {"empty pattern", "", -1},
        {"no closing NUL", pattern.substr(0, pattern.size() - 1), -1},
        {"no match", DosPathOf(dir.path) + "\\MBAG???.EXE" + Nul, 18},
        {"no such directory", DosPathOf(dir.path) + "\\NONE\\MBAG???.COM" + Nul, 3},
        {"no such drive", "Q:\\MBAG???.COM" + Nul, 3},
        {"a pattern DOS refuses", DosPathOf(dir.path) + "\\MBAG+.COM" + Nul, 3},
        {"a missing directory DOS refuses", DosPathOf(dir.path) + "\\A+B\\MBAG???.COM" + Nul, 3},
    };
    for (const auto& c : cases) {
        FileInfoRecord record = UntouchedRecord();
        EXPECT_EQ(DirFindFirst(record, c.pattern, 0), c.result) << c.note;
        EXPECT_TRUE(SameBytes(record, UntouchedRecord())) << c.note;
    }
}

// The record is compared with a copy taken after the second entry, and the end is asked for twice
// to show that the answer stays 18.
TEST(DirSearch, TheEndOfTheListKeepsTheLastEntry)
{
    TempDir dir;
    WriteBytes(dir.path + "/MBAG001.COM", "x");
    WriteBytes(dir.path + "/MBAG002.COM", "x");
    FileInfoRecord record = UntouchedRecord();
    ASSERT_EQ(DirFindFirst(record, MailBagPattern(dir), 0), 0);
    std::string first = Name(record);
    ASSERT_EQ(DirFindNext(record), 0);
    FileInfoRecord second = record;
    // Which of the two files comes first is up to the directory, so the test asks for a different
    // name, not a particular one.
    EXPECT_NE(Name(second), first);
    EXPECT_EQ(DirFindNext(record), 18);
    EXPECT_TRUE(SameBytes(record, second));
    EXPECT_EQ(DirFindNext(record), 18);
    EXPECT_TRUE(SameBytes(record, second));
}

TEST(DirSearch, ARefusedPatternLeavesTheSearchUnderWay)
{
    TempDir dir;
    WriteBytes(dir.path + "/MBAG001.COM", "x");
    WriteBytes(dir.path + "/MBAG002.COM", "x");
    FileInfoRecord record = UntouchedRecord();
    ASSERT_EQ(DirFindFirst(record, MailBagPattern(dir), 0), 0);
    std::string first = Name(record);
    // This pattern is refused before the transfer area is set or a search begun, so the earlier
    // search can still deliver its second file.
    ASSERT_EQ(DirFindFirst(record, "no NUL", 0), -1);
    ASSERT_EQ(DirFindNext(record), 0);
    EXPECT_NE(Name(record), first);
    EXPECT_EQ(DirFindNext(record), 18);
}

TEST(DirSearch, ANewSearchAbandonsTheOneUnderWay)
{
    TempDir dir;
    WriteBytes(dir.path + "/MBAG001.COM", "x");
    WriteBytes(dir.path + "/MBAG002.COM", "x");
    FileInfoRecord record = UntouchedRecord();
    ASSERT_EQ(DirFindFirst(record, MailBagPattern(dir), 0), 0);
    // The first search still has one file to give at this point. The 18 that follows the new
    // search's single match shows that the old one is not resumed.
    ASSERT_EQ(DirFindFirst(record, DosPathOf(dir.path) + "\\MBAG002.COM" + Nul, 0), 0);
    EXPECT_EQ(Name(record), "MBAG002.COM ");
    EXPECT_EQ(DirFindNext(record), 18);
    // Once a search has ended, a find-next has nothing to go on.
    EXPECT_EQ(DirFindNext(record), 18);
}

TEST(DirSearch, APatternIsSearchedUpToItsFirstNul)
{
    TempDir dir;
    WriteBytes(dir.path + "/MBAG001.COM", "x");
    WriteBytes(dir.path + "/MBAG002.COM", "x");
    FileInfoRecord record = UntouchedRecord();
    // The string ends in NUL and so passes the check on its last character, yet the "\*.*" behind
    // the first NUL must have no effect on what is found.
    ASSERT_EQ(DirFindFirst(record, DosPathOf(dir.path) + "\\MBAG002.COM" + Nul + "\\*.*" + Nul, 0), 0);
    EXPECT_EQ(Name(record), "MBAG002.COM ");
    EXPECT_EQ(DirFindNext(record), 18);
}

// The last two rows stand on either side of the cap: 32767 is the largest int16_t, and 40000
// squeezed into 16 bits would come out as -25536.
TEST(StrLength, PlainLengthInBytes)
{
    struct Case {
        std::string text;
        int16_t length;
    } cases[] = {
        {"", 0},
        {"MBAG001.COM", 11},
        {std::string("a\0b", 3), 3},      // a NUL is a byte like any other
        {"\xAE\xAF", 2},
        {std::string(32767, 'x'), 32767},
        {std::string(40000, 'x'), 32767}, // longer than a 16-bit length holds
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrLength(c.text), c.length) << c.text.size();
}

}  // namespace
