// The lookup of completed names on Windows: the spelling as Windows finds
// it, then the rules of every host, nothing guessed, and literal paths.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/win32/win32_paths.h"
#include "host/win32/win32_text.h"
#include "lookup_rows.h"
#include "win32_test_support.h"

namespace {

// Three parts of 100 characters and two backslashes make 302 characters: more than MAX_PATH,
// though each part is short enough for a file system that allows 255.
const std::wstring LongPath = std::wstring(100, L'l') + L"\\" + std::wstring(100, L'm') + L"\\" +
                              std::wstring(100, L'n');

// Host entries below the temporary directory, spelt as a host would.
void MakeLookUpTree(const WinTempDir& temp)
{
    // A failed ASSERT_TRUE leaves only this function, not the test that called it, so the caller
    // would go on with half a tree.
    for (const wchar_t* directory : {L"BBS", L"bbs2", L"Mixed", L"longdirname", L"abcdefgh.ijk", L"cut", L".hidden",
                                     L"my.bbs.d", L"a+b", L"tilde", L"backup", L"caf\x00E9"})
        ASSERT_TRUE(CreateDirectoryW(temp.At(directory).c_str(), nullptr));
    for (const wchar_t* file : {L"BBS\\SCHEDULE.BBS", L"bbs2\\schedule.bbs", L"Mixed\\Schedule.Bbs",
                                L"longdirname\\x.txt", L"abcdefgh.ijk\\x.txt", L"cut\\schedule.bbsx", L"file.txt",
                                L".hidden\\x", L"my.bbs.d\\SCHEDULE.BBS", L"a+b\\SCHEDULE.BBS", L"readme",
                                L"tilde\\Schedule.bbs", L"tilde\\SCHEDULE.BBS~", L"backup\\SCHEDULE.BBS~",
                                L"caf\x00E9\\SCHEDULE.BBS"})
        WriteFileBytes(temp.At(file), "x");
    // The literal prefix lifts the MAX_PATH limit, which the deeper directories would otherwise
    // exceed.
    std::wstring deep = L"\\\\?\\" + temp.path;
    // CreateDirectoryW makes one level at a time, so the path is cut at its backslashes: start is
    // 0, then 101, then 202. The last part has no backslash after it and ends at 302; start
    // becomes 303 and the loop stops.
    for (size_t start = 0; start <= LongPath.size();) {
        size_t end = LongPath.find(L'\\', start);
        end = end == std::wstring::npos ? LongPath.size() : end;
        deep += L"\\" + LongPath.substr(start, end - start);
        ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
        start = end + 1;
    }
    WriteFileBytes(deep + L"\\SCHEDULE.BBS", "x");
}

// One lookup and its result; expected stays empty where an error is due, as the test then wants
// the path left alone.
struct LookUpCase {
    std::string name;  // below the temporary directory
    bool lastMayBeMissing;
    uint16_t error;
    std::wstring expected;  // below the temporary directory
    const char* rule;
};

// The rows that hold on every host are in lookup_rows.h; these need what
// Windows has (code page 437 names, streams, device names) or a create.
const std::vector<LookUpCase> lookUpCases = {
    {"CAF\x82\\SCHEDULE.BBS", false, DosOk, L"caf\x00E9\\SCHEDULE.BBS", "a code page 437 letter"},
    {"BBS", false, DosOk, L"BBS", "a directory as last part"},
    {"BBS\\MISSING.BBS", true, DosOk, L"BBS\\MISSING.BBS", "a missing last part that may be"},
    {"bbs2\\new.bbs", true, DosOk, L"bbs2\\NEW.BBS", "a new entry gets its DOS form"},
    {"BBS\\SCHEDULE.BBS:x", false, DosBadName, L"", "a colon names no stream"},
    {"BBS\\NUL", false, DosFileNotFound, L"", "a device name is no device"},
    {"BBS\\CON", true, DosOk, L"BBS\\CON", "nor is it one for a create"},
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of LookUpCase;
// without it a failing row would be printed as raw bytes.
void PrintTo(const LookUpCase& c, std::ostream* out)
{
    *out << c.name << " (" << c.rule << ")";
}

// Each row runs with a fixture of its own, and so in a fresh tree that is removed after it.
class Win32LookUpTest : public ::testing::TestWithParam<LookUpCase> {
protected:
    void SetUp() override { MakeLookUpTree(temp); }
    WinTempDir temp;
};

TEST_P(Win32LookUpTest, FindsTheHostEntry)
{
    const LookUpCase& c = GetParam();
    // A marker no lookup would give: if it is still there after an error, the failed lookup has
    // not touched the caller's path.
    std::wstring path = L"untouched";
    Win32Entry entry;
    DosStatus status = Win32LookUp(temp.DosAt(c.name), c.lastMayBeMissing, path, entry);
    EXPECT_EQ(status.error, c.error) << c.rule;
    if (c.error == DosOk)
        EXPECT_EQ(path, L"\\\\?\\" + temp.At(c.expected)) << c.rule;
    else
        EXPECT_EQ(path, L"untouched") << c.rule;
}

INSTANTIATE_TEST_SUITE_P(Parts, Win32LookUpTest, ::testing::ValuesIn(lookUpCases));

// Turns the forward slashes of the shared rows into backslashes. Each char is widened without a
// code page conversion, so this suits ASCII names only.
std::wstring WindowsPath(const std::string& below)
{
    std::wstring path;
    for (char c : below)
        path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return path;
}

class Win32SharedLookUp : public ::testing::TestWithParam<LookUpRow> {
protected:
    void SetUp() override
    {
        for (const std::string& directory : LookUpDirectories)
            ASSERT_TRUE(CreateDirectoryW(temp.At(WindowsPath(directory)).c_str(), nullptr)) << directory;
        // Every file holds its own name as its content, so that reading it later proves which
        // entry was opened.
        for (const std::string& file : LookUpFiles)
            WriteFileBytes(temp.At(WindowsPath(file)), file);
    }
    WinTempDir temp;
};

// The lookup and the open are given the same name and must agree on the error; the bytes read then
// show that the open reached the entry the lookup found.
TEST_P(Win32SharedLookUp, FindsTheHostEntryAndOpensIt)
{
    const LookUpRow& row = GetParam();
    std::wstring path = L"untouched";
    Win32Entry entry;
    EXPECT_EQ(Win32LookUp(temp.DosAt(row.name), false, path, entry).error, row.error) << row.rule;
    EXPECT_EQ(path, row.error == DosOk ? L"\\\\?\\" + temp.At(WindowsPath(row.found)) : L"untouched") << row.rule;
    DosHandle handle = NoDosHandle;
    // Stops the row on a mismatch, so nothing is read through a handle that was not opened.
    ASSERT_EQ(DosOpenFile(temp.DosAt(row.name), DosReadAccess, handle).error, row.error) << row.rule;
    if (row.error == DosOk) {
        EXPECT_EQ(ReadThrough(handle), row.found) << row.rule;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryHost, Win32SharedLookUp, ::testing::ValuesIn(LookUpRows));

// Longer than MAX_PATH and than the 129 characters of a DOS name: spelt as
// the host has it, nothing counts against DOS's limit.
TEST(Win32LookUp, APathLongerThanWindowsOldLimitIsFound)
{
    WinTempDir temp;
    MakeLookUpTree(temp);
    std::string below;
    // The lookup takes code page 437 names, so the long path is converted first; its letters are
    // all ASCII and none is lost.
    ASSERT_TRUE(DosFromWide(LongPath + L"\\SCHEDULE.BBS", below));
    std::wstring path;
    Win32Entry entry;
    ASSERT_FALSE(DosFailed(Win32LookUp(temp.DosAt(below), false, path, entry)));
    EXPECT_GT(path.size(), static_cast<size_t>(MAX_PATH));
    EXPECT_TRUE(entry.exists);
    EXPECT_FALSE(entry.attributes & FILE_ATTRIBUTE_DIRECTORY);
    std::wstring directory;
    // Puts a search pattern in place of SCHEDULE.BBS, keeping the long directory before the last
    // backslash, so the search must cope with that length too.
    ASSERT_FALSE(DosFailed(Win32SearchDirectory(temp.DosAt(below.substr(0, below.rfind('\\')) + "\\MBAG???.COM"),
                                                directory)));
    EXPECT_EQ(directory, L"\\\\?\\" + temp.At(LongPath));
}

// Only the directory before the pattern has to exist, and no file need match. ABCDEFGHIJK is cut
// into eight and three characters and finds abcdefgh.ijk, but LONGDIRN.AME does not find
// longdirname. FILE.TXT exists but is a file, so it counts as a path not found.
TEST(Win32LookUp, TheSearchDirectoryFollowsTheSameRules)
{
    WinTempDir temp;
    MakeLookUpTree(temp);
    struct Case {
        std::string pattern;
        uint16_t error;
        std::wstring expected;
    };
    const Case cases[] = {
        {"MIXED\\MBAG???.COM", DosOk, L"Mixed"},
        {".HIDDEN\\MBAG???.COM", DosOk, L".hidden"},
        {"ABCDEFGHIJK\\MBAG???.COM", DosOk, L"abcdefgh.ijk"},
        {"LONGDIRN.AME\\MBAG???.COM", DosPathNotFound, L""},
        {"c+d\\MBAG???.COM", DosPathNotFound, L""},
        {"FILE.TXT\\MBAG???.COM", DosPathNotFound, L""},
    };
    for (const Case& c : cases) {
        std::wstring directory = L"untouched";
        EXPECT_EQ(Win32SearchDirectory(temp.DosAt(c.pattern), directory).error, c.error) << c.pattern;
        if (c.error == DosOk) {
            EXPECT_EQ(directory, L"\\\\?\\" + temp.At(c.expected)) << c.pattern;
        }
    }
}

}  // namespace
