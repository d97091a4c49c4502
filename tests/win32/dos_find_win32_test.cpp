// The directory search on Windows: the attributes are the file's own, and
// only entries whose own code page 437 name is a DOS name are found.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>

#include "host/dos_find.h"
#include "host/dos_status.h"
#include "win32_test_support.h"

namespace {

struct Win32Find : ::testing::Test {
    // Every name the search finds, with its attribute byte.
    std::map<std::string, int> Found(const std::string& pattern, uint16_t attrib)
    {
        std::map<std::string, int> found;
        DosSetTransferArea(&area);
        for (uint16_t result = DosFindFirst(temp.DosAt(pattern), attrib).error; result == DosOk; result = DosFindNext().error)
            found[area.name] = area.attrib;
        return found;
    }
    void MakeFile(const std::wstring& name, DWORD attributes = FILE_ATTRIBUTE_NORMAL, const std::string& bytes = "")
    {
        WriteFileBytes(temp.At(name), bytes);
        ASSERT_TRUE(SetFileAttributesW(temp.At(name).c_str(), attributes));
    }
    void SetLocalWriteTime(const std::wstring& name, WORD year, WORD month, WORD day, WORD hour, WORD minute,
                           WORD second)
    {
        SYSTEMTIME local{year, month, 0, day, hour, minute, second, 0};
        SYSTEMTIME universal;
        FILETIME written;
        ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal));
        ASSERT_TRUE(SystemTimeToFileTime(&universal, &written));
        HANDLE file = CreateFileW(temp.At(name).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
        CloseHandle(file);
    }
    static uint16_t Word(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
    WinTempDir temp;
    DosFindData area{};
};

}  // namespace

TEST_F(Win32Find, HiddenSystemAndDirectoryEntriesOnlyWhenAskedFor)
{
    MakeFile(L"PLAIN.COM", FILE_ATTRIBUTE_ARCHIVE);
    MakeFile(L"RDONLY.COM", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    MakeFile(L"HIDDEN.COM", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    MakeFile(L"SYSTEM.COM", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    ASSERT_TRUE(CreateDirectoryW(temp.At(L"SUBDIR").c_str(), nullptr));

    using Names = std::map<std::string, int>;
    EXPECT_EQ(Found("*.*", 0), (Names{{"PLAIN.COM", 0x20}, {"RDONLY.COM", 0x21}}));
    EXPECT_EQ(Found("*.COM", AttrHidden),
              (Names{{"PLAIN.COM", 0x20}, {"RDONLY.COM", 0x21}, {"HIDDEN.COM", 0x22}}));
    EXPECT_EQ(Found("*.*", AttrHidden | AttrSystem | AttrDirectory),
              (Names{{"PLAIN.COM", 0x20},
                     {"RDONLY.COM", 0x21},
                     {"HIDDEN.COM", 0x22},
                     {"SYSTEM.COM", 0x24},
                     {"SUBDIR", 0x10}}));
}

// As on every host, only an entry whose own name is a DOS name is found,
// under that name upper-cased; no host name is cut.
TEST_F(Win32Find, OnlyEntriesWhoseOwnNameIsADosNameAreFound)
{
    MakeFile(L"caf\x00E9.com");          // é is 82h, and has no upper case in DOS names
    MakeFile(L"mbag001.com");
    MakeFile(L"longdirname");
    MakeFile(L"MBAG004.COMX");
    MakeFile(L"MBAG0.COM.BAK");
    MakeFile(L"MBAGXXXXX.COM");
    MakeFile(L".MBAG002.COM");
    MakeFile(L"\x0141odz.com");          // Ł is not in code page 437: no DOS form
    using Names = std::map<std::string, int>;
    EXPECT_EQ(Found("*.*", 0), (Names{{"CAF\x82.COM", 0x20}, {"MBAG001.COM", 0x20}}));
    EXPECT_EQ(Found("MBAG???.COM", AttrHidden | AttrSystem), (Names{{"MBAG001.COM", 0x20}}));
    EXPECT_EQ(Found("?ODZ.COM", 0), Names{});
}

TEST_F(Win32Find, TheEntryCarriesItsLocalWriteTimeAndSize)
{
    MakeFile(L"MBAG001.COM", FILE_ATTRIBUTE_ARCHIVE, "1234567");
    SetLocalWriteTime(L"MBAG001.COM", 2001, 2, 3, 4, 5, 7);
    MakeFile(L"MBAG002.COM", FILE_ATTRIBUTE_ARCHIVE);
    SetLocalWriteTime(L"MBAG002.COM", 1975, 6, 1, 12, 0, 0);

    DosSetTransferArea(&area);
    ASSERT_EQ(DosFindFirst(temp.DosAt("MBAG001.COM"), 0).error, DosOk);
    EXPECT_EQ(Word(area.date), (2001 - 1980) << 9 | 2 << 5 | 3);
    EXPECT_EQ(Word(area.time), 4 << 11 | 5 << 5 | 7 / 2);
    EXPECT_EQ(Word(area.size) | Word(area.size + 2) << 16, 7);
    // Before 1980, the earliest time DOS holds.
    ASSERT_EQ(DosFindFirst(temp.DosAt("MBAG002.COM"), 0).error, DosOk);
    EXPECT_EQ(Word(area.date), 1 << 5 | 1);
    EXPECT_EQ(Word(area.time), 0);
}

TEST_F(Win32Find, TheSearchEndsAsDosEndsIt)
{
    MakeFile(L"MBAG001.COM");
    MakeFile(L"MBAG002.COM");
    DosSetTransferArea(&area);
    ASSERT_EQ(DosFindFirst(temp.DosAt("MBAG???.COM"), 0).error, DosOk);
    // Another transfer area did not begin the search: nothing more there.
    DosFindData other{};
    DosSetTransferArea(&other);
    EXPECT_EQ(DosFindNext().error, DosNoMoreFiles);
    DosSetTransferArea(&area);
    EXPECT_EQ(DosFindNext().error, DosOk);
    EXPECT_EQ(DosFindNext().error, DosNoMoreFiles);
    EXPECT_EQ(DosFindNext().error, DosNoMoreFiles);

    EXPECT_EQ(DosFindFirst(temp.DosAt("NODIR\\*.*"), 0).error, DosPathNotFound);
    EXPECT_EQ(DosFindFirst(temp.DosAt("MBAG001.COM\\*.*"), 0).error, DosPathNotFound);
    EXPECT_EQ(DosFindFirst(temp.DosAt("*.BBS"), 0).error, DosNoMoreFiles);
    EXPECT_EQ(DosFindFirst(temp.DosAt("*.*"), AttrVolume).error, DosNoMoreFiles);
}
