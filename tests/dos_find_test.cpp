/*
 * Runs DosFindFirst and DosFindNext against real files, links and directories made in a temporary
 * directory. Results come back only through the transfer area, so a test first sets a local
 * DosFindData as that area, then searches, then reads the fields. The area is process-wide state
 * and also carries the search under way, which is why the tests set it back to null before the
 * local goes out of scope. Small helpers turn a host path into a DOS pattern and decode the packed
 * byte fields.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "host/dos_find.h"
#include "host/dos_status.h"
#include "test_support.h"

namespace {

// Turns "/tmp/x" into "C:\tmp\x". The result names the same entry only while drive C is the root
// of the host file system.
std::string DosPathOf(const std::string& hostPath)
{
    std::string dos = "C:";
    for (char c : hostPath)
        dos += c == '/' ? '\\' : c;
    return dos;
}

// Reads the low byte first, whatever the host's byte order or the field's alignment: 0x70, 0x11
// gives 0x1170. The bytes widen to int before the shift, so no bit is lost.
uint16_t Word(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// The low word comes first: 70000 is 0x1170 | 1 << 16. The cast must come before the shift,
// because a high word of 0x8000 or more would overflow a signed int.
uint32_t Size(const DosFindData& area)
{
    return Word(area.size) | static_cast<uint32_t>(Word(area.size + 2)) << 16;
}

// Every entry a search finds, by name, with its attribute.
std::map<std::string, uint8_t> FindAll(const std::string& pattern, uint16_t attrib)
{
    DosFindData area{};
    DosSetTransferArea(&area);
    // The map sorts the names, so a comparison does not depend on the order in which the host
    // lists a directory. Any error ends the loop, so a search that fails at once gives an empty
    // map.
    std::map<std::string, uint8_t> found;
    for (uint16_t error = DosFindFirst(pattern, attrib).error; error == DosOk; error = DosFindNext().error)
        found[area.name] = area.attrib;
    DosSetTransferArea(nullptr);
    return found;
}

TEST(DosFind, AttributesFromTheHostTypeAndTheSearchAttributeSelects)
{
    TempDir dir;
    WriteBytes(dir.path + "/file.txt", "x");
    WriteBytes(dir.path + "/locked.txt", "x");
    chmod((dir.path + "/locked.txt").c_str(), 0444);
    WriteBytes(dir.path + "/shared.txt", "x");
    chmod((dir.path + "/shared.txt").c_str(), 0464);  // any write bit: not read-only
    WriteBytes(dir.path + "/.hidden", "x");
    mkdir((dir.path + "/SUB").c_str(), 0755);
    mkfifo((dir.path + "/PIPE").c_str(), 0644);
    // Links are judged by their target: TOFILE is expected as a file and TODIR as a directory,
    // while DANGLING is expected in no result. The targets are relative and resolve inside the
    // temporary directory.
    EXPECT_EQ(symlink("file.txt", (dir.path + "/TOFILE").c_str()), 0);
    EXPECT_EQ(symlink("SUB", (dir.path + "/TODIR").c_str()), 0);
    EXPECT_EQ(symlink("nowhere", (dir.path + "/DANGLING").c_str()), 0);
    WriteBytes(dir.path + "/a long name.txt", "x");  // no DOS form: a dot after the cut

    // Ordinary files come back whatever bits are asked for, and LOCKED.TXT even without
    // AttrReadOnly. The maps are compared whole, so the absence of .hidden, DANGLING and the long
    // name is tested too, even under AttrHidden.
    const std::map<std::string, uint8_t> files = {
        {"FILE.TXT", AttrArchive}, {"LOCKED.TXT", AttrArchive | AttrReadOnly},
        {"SHARED.TXT", AttrArchive}, {"TOFILE", AttrArchive}};
    std::map<std::string, uint8_t> withDirectories = files;
    withDirectories["SUB"] = AttrDirectory;
    withDirectories["TODIR"] = AttrDirectory;
    std::map<std::string, uint8_t> withSystem = files;
    withSystem["PIPE"] = AttrSystem;
    std::map<std::string, uint8_t> everything = withDirectories;
    everything["PIPE"] = AttrSystem;

    // The {} of the AttrVolume row binds a temporary map to the reference. Brace initialization of
    // an aggregate keeps it alive as long as the array; a constructor in Case would end that.
    struct Case {
        uint16_t attrib;
        const std::map<std::string, uint8_t>& expected;
    } cases[] = {
        {0, files},
        {AttrReadOnly | AttrArchive, files},
        {AttrHidden, files},
        {AttrDirectory, withDirectories},
        {AttrSystem, withSystem},
        {AttrHidden | AttrSystem | AttrDirectory, everything},
        {AttrVolume, {}},  // the host has no volume label
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindAll(DosPathOf(dir.path) + "\\*.*", c.attrib), c.expected) << c.attrib;
}

TEST(DosFind, TheTransferAreaGetsTheEntryPackedAsDosDoes)
{
    TempDir dir;
    std::string path = dir.path + "/mbag1.com";
    WriteBytes(path, std::string(70000, 'x'));
    SetWriteTime(path, LocalTime(1987, 3, 5, 10, 7, 59));

    DosFindData area;
    // The filler shows up any byte the search fails to write, above all those behind the end of
    // the name.
    std::memset(&area, 0xAB, sizeof area);
    DosSetTransferArea(&area);
    ASSERT_EQ(DosFindFirst(DosPathOf(dir.path) + "\\MBAG???.COM", 0).error, DosOk);
    DosSetTransferArea(nullptr);

    // The name field is 8 + 1 + 3 characters and a NUL, 13 bytes. The explicit lengths keep the
    // NULs in the comparison; a string built from the pointer alone would stop at the first.
    EXPECT_EQ(std::string(area.name, sizeof area.name), std::string("MBAG1.COM\0\0\0\0", 13));
    EXPECT_EQ(area.attrib, AttrArchive);
    // Year since 1980 from bit 9, month from bit 5, day below: 3584 + 96 + 5 = 3685.
    EXPECT_EQ(Word(area.date), (1987 - 1980) << 9 | 3 << 5 | 5);
    EXPECT_EQ(Word(area.time), 10 << 11 | 7 << 5 | 29);  // seconds halved
    EXPECT_EQ(area.size[0], 0x70);                        // 70000 = 0x00011170, low byte first
    EXPECT_EQ(area.size[1], 0x11);
    EXPECT_EQ(area.size[2], 0x01);
    EXPECT_EQ(area.size[3], 0x00);
}

TEST(DosFind, DatesAndSizesDosCannotHoldAreClamped)
{
    TempDir dir;
    // A time before 1980 becomes the very start of 1980, so the 12:30 of BEFORE is lost as well,
    // and one after 2107 becomes the last two-second step of 2107. The size 0xFFFFFFFF just fits
    // and stays; 5 GiB is cut down to that same value.
    struct Case {
        const char* name;
        time_t written;
        off_t size;
        uint16_t date;
        uint16_t time;
        uint32_t dosSize;
    } cases[] = {
        {"FIRST", LocalTime(1980, 1, 1, 0, 0, 0), 0, 0 << 9 | 1 << 5 | 1, 0, 0},
        {"BEFORE", LocalTime(1975, 6, 15, 12, 30, 0), 1, 0 << 9 | 1 << 5 | 1, 0, 1},
        {"LAST", LocalTime(2107, 12, 31, 23, 59, 59), 2, 127 << 9 | 12 << 5 | 31, 23 << 11 | 59 << 5 | 29, 2},
        {"AFTER", LocalTime(2200, 1, 1, 0, 0, 0), 3, 127 << 9 | 12 << 5 | 31, 23 << 11 | 59 << 5 | 29, 3},
        {"Y2K", LocalTime(2000, 2, 29, 13, 45, 10), 0xFFFFFFFF, 20 << 9 | 2 << 5 | 29, 13 << 11 | 45 << 5 | 5,
         0xFFFFFFFF},
        {"HUGE", LocalTime(2024, 1, 1, 0, 0, 0), 5LL << 30, 44 << 9 | 1 << 5 | 1, 0, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        std::string path = dir.path + "/" + c.name;
        int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, c.size), 0);  // sparse: no space taken
        close(fd);
        // The time is set last, since changing the size of the file stamps it anew.
        SetWriteTime(path, c.written);

        DosFindData area{};
        DosSetTransferArea(&area);
        ASSERT_EQ(DosFindFirst(DosPathOf(path), 0).error, DosOk) << c.name;
        DosSetTransferArea(nullptr);
        EXPECT_EQ(Word(area.date), c.date) << c.name;
        EXPECT_EQ(Word(area.time), c.time) << c.name;
        EXPECT_EQ(Size(area), c.dosSize) << c.name;
    }
}

TEST(DosFind, OneSearchAtATimeKeptInTheAreaThatBeganIt)
{
    TempDir dir;
    for (const char* name : {"A.COM", "B.COM", "C.COM"})
        WriteBytes(dir.path + "/" + name, "x");

    DosFindData first{};
    DosFindData other{};
    DosSetTransferArea(&first);
    ASSERT_EQ(DosFindFirst(DosPathOf(dir.path) + "\\*.COM", 0).error, DosOk);
    // The host may list the three files in any order, so the names are gathered in a set. Each has
    // to be taken before the next call overwrites the area.
    std::set<std::string> seen{first.name};

    // Another area carries no search: find-next there finds nothing and
    // leaves the search under way alone.
    DosSetTransferArea(&other);
    EXPECT_EQ(DosFindNext().error, DosNoMoreFiles);
    EXPECT_EQ(other.name[0], '\0');

    DosSetTransferArea(&first);
    ASSERT_EQ(DosFindNext().error, DosOk);
    seen.insert(first.name);
    ASSERT_EQ(DosFindNext().error, DosOk);
    seen.insert(first.name);
    EXPECT_EQ(DosFindNext().error, DosNoMoreFiles);
    EXPECT_EQ(DosFindNext().error, DosNoMoreFiles);  // the end stays the end
    EXPECT_EQ(seen, (std::set<std::string>{"A.COM", "B.COM", "C.COM"}));

    // A new find-first abandons the search under way.
    ASSERT_EQ(DosFindFirst(DosPathOf(dir.path) + "\\*.COM", 0).error, DosOk);
    // This search starts while the one above still has entries left. Had the old one survived, the
    // find-next below would return another COM file instead of the end.
    ASSERT_EQ(DosFindFirst(DosPathOf(dir.path) + "\\B.COM", 0).error, DosOk);
    EXPECT_STREQ(first.name, "B.COM");
    EXPECT_EQ(DosFindNext().error, DosNoMoreFiles);
    DosSetTransferArea(nullptr);
}

TEST(DosFind, OrdinaryFailuresAreReturnedCodes)
{
    TempDir dir;
    WriteBytes(dir.path + "/FILE", "x");
    std::string base = DosPathOf(dir.path);
    // The pattern is a std::string rather than a char pointer so that rows can carry a NUL inside.
    struct Case {
        std::string pattern;
        uint16_t error;
    } cases[] = {
        {base + "\\*.EXE", DosNoMoreFiles},
        {base + "\\MISSING\\*.*", DosPathNotFound},
        {base + "\\FILE\\*.*", DosPathNotFound},     // a file is no directory
        {base + "\\A+B.*", DosPathNotFound},        // a pattern DOS refuses
        {base + "\\A+B\\*.*", DosPathNotFound},      // a missing directory DOS refuses
        {base + "\\*.*\\*.*", DosPathNotFound},      // wildcards before the last part
        {"Q:\\*.*", DosPathNotFound},                 // a drive that does not exist
        {"", DosPathNotFound},
        {std::string("\0", 1), DosPathNotFound},
        {"C:\\", DosNoMoreFiles},                     // a root has no entry of its own
        {base, DosNoMoreFiles},                       // a directory, and the search wants files
        {base + "\\FILE" + std::string("\0", 1) + "\\*.*", DosOk},  // read up to the first NUL
    };
    DosFindData area{};
    DosSetTransferArea(&area);
    for (const auto& c : cases)
        EXPECT_EQ(DosFindFirst(c.pattern, 0).error, c.error) << c.pattern;
    // The last row found FILE and left its search open; the pattern names one entry, so the next
    // call meets the end.
    EXPECT_EQ(DosFindNext().error, DosNoMoreFiles);
    DosSetTransferArea(nullptr);
}

TEST(DosFind, FindNextWithNoSearchFindsNothing)
{
    TempDir dir;
    DosFindData area{};
    DosSetTransferArea(&area);
    // The last search ends with its directory's last entry.
    ASSERT_EQ(DosFindFirst(DosPathOf(dir.path) + "\\*.*", 0).error, DosNoMoreFiles);
    EXPECT_EQ(DosFindNext().error, DosNoMoreFiles);
    DosSetTransferArea(nullptr);
}

}  // namespace
