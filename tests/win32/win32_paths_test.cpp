// The lookup of completed names on Windows: the spelling as Windows finds
// it, then the rules of every host, nothing guessed, and literal paths.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/win32/win32_paths.h"
#include "host/win32/win32_text.h"
#include "win32_test_support.h"

namespace {

const std::wstring LongPath = std::wstring(100, L'l') + L"\\" + std::wstring(100, L'm') + L"\\" +
                              std::wstring(100, L'n');

// Host entries below the temporary directory, spelt as a host would.
void MakeLookUpTree(const WinTempDir& temp)
{
    for (const wchar_t* directory : {L"BBS", L"bbs2", L"Mixed", L"longdirname", L"abcdefgh.ijk", L"cut", L".hidden",
                                     L"my.bbs.d", L"a+b", L"tilde", L"backup", L"caf\x00E9"})
        ASSERT_TRUE(CreateDirectoryW(temp.At(directory).c_str(), nullptr));
    for (const wchar_t* file : {L"BBS\\SCHEDULE.BBS", L"bbs2\\schedule.bbs", L"Mixed\\Schedule.Bbs",
                                L"longdirname\\x.txt", L"abcdefgh.ijk\\x.txt", L"cut\\schedule.bbsx", L"file.txt",
                                L".hidden\\x", L"my.bbs.d\\SCHEDULE.BBS", L"a+b\\SCHEDULE.BBS", L"readme",
                                L"tilde\\Schedule.bbs", L"tilde\\SCHEDULE.BBS~", L"backup\\SCHEDULE.BBS~",
                                L"caf\x00E9\\SCHEDULE.BBS"})
        WriteFileBytes(temp.At(file), "x");
    std::wstring deep = L"\\\\?\\" + temp.path;
    for (size_t start = 0; start <= LongPath.size();) {
        size_t end = LongPath.find(L'\\', start);
        end = end == std::wstring::npos ? LongPath.size() : end;
        deep += L"\\" + LongPath.substr(start, end - start);
        ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
        start = end + 1;
    }
    WriteFileBytes(deep + L"\\SCHEDULE.BBS", "x");
}

struct LookUpCase {
    std::string name;  // below the temporary directory
    bool lastMayBeMissing;
    uint16_t error;
    std::wstring expected;  // below the temporary directory
    const char* rule;
};

const std::vector<LookUpCase> lookUpCases = {
    {"BBS\\SCHEDULE.BBS", false, DosOk, L"BBS\\SCHEDULE.BBS", "spelt as given"},
    {"BBS2\\SCHEDULE.BBS", false, DosOk, L"bbs2\\schedule.bbs", "Windows ignores case, the host's case stays"},
    {"MIXED\\SCHEDULE.BBS", false, DosOk, L"Mixed\\Schedule.Bbs", "mixed case"},
    {"MY.BBS.D\\SCHEDULE.BBS", false, DosOk, L"my.bbs.d\\SCHEDULE.BBS", "two dots"},
    {"A+B\\SCHEDULE.BBS", false, DosOk, L"a+b\\SCHEDULE.BBS", "a character DOS refuses"},
    {".HIDDEN\\X", false, DosOk, L".hidden\\x", "a leading dot"},
    {"CAF\x82\\SCHEDULE.BBS", false, DosOk, L"caf\x00E9\\SCHEDULE.BBS", "a code page 437 letter"},
    {"LONGDIRNAME\\X.TXT", false, DosOk, L"longdirname\\x.txt", "a long name"},
    {"LONGDIRN.AME\\X.TXT", false, DosPathNotFound, L"", "no host name is cut"},
    {"ABCDEFGHIJK\\X.TXT", false, DosOk, L"abcdefgh.ijk\\x.txt", "by the spelling's 8.3 cut"},
    {"abcdefgh.ijkl\\x.txt", false, DosOk, L"abcdefgh.ijk\\x.txt", "by the cut of a long extension"},
    {"README.", false, DosOk, L"readme", "a trailing dot"},
    {"CUT\\SCHEDULE.BBS", false, DosFileNotFound, L"", "a long host extension is not cut"},
    {"TILDE\\SCHEDULE.BBS", false, DosOk, L"tilde\\Schedule.bbs", "an editor's backup beside the file"},
    {"BACKUP\\SCHEDULE.BBS", false, DosFileNotFound, L"", "an editor's backup alone"},
    {"BBS", false, DosOk, L"BBS", "a directory as last part"},
    {"BBS\\MISSING.BBS", false, DosFileNotFound, L"", "a missing last part"},
    {"BBS\\MISSING.BBS", true, DosOk, L"BBS\\MISSING.BBS", "a missing last part that may be"},
    {"bbs2\\new.bbs", true, DosOk, L"bbs2\\NEW.BBS", "a new entry gets its DOS form"},
    {"BBS\\new+file", false, DosBadName, L"", "a missing part DOS refuses"},
    {"c+d\\SCHEDULE.BBS", false, DosBadName, L"", "a missing directory DOS refuses"},
    {"NOPE\\SCHEDULE.BBS", false, DosPathNotFound, L"", "a missing directory"},
    {"FILE.TXT\\X", false, DosPathNotFound, L"", "a file as directory part"},
    {"BBS\\SCHEDULE.BBS:x", false, DosBadName, L"", "a colon names no stream"},
    {"BBS\\NUL", false, DosFileNotFound, L"", "a device name is no device"},
    {"BBS\\CON", true, DosOk, L"BBS\\CON", "nor is it one for a create"},
};

void PrintTo(const LookUpCase& c, std::ostream* out)
{
    *out << c.name << " (" << c.rule << ")";
}

class Win32LookUpTest : public ::testing::TestWithParam<LookUpCase> {
protected:
    void SetUp() override { MakeLookUpTree(temp); }
    WinTempDir temp;
};

TEST_P(Win32LookUpTest, FindsTheHostEntry)
{
    const LookUpCase& c = GetParam();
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

// Longer than MAX_PATH and than the 129 characters of a DOS name: spelt as
// the host has it, nothing counts against DOS's limit.
TEST(Win32LookUp, APathLongerThanWindowsOldLimitIsFound)
{
    WinTempDir temp;
    MakeLookUpTree(temp);
    std::string below;
    ASSERT_TRUE(DosFromWide(LongPath + L"\\SCHEDULE.BBS", below));
    std::wstring path;
    Win32Entry entry;
    ASSERT_FALSE(DosFailed(Win32LookUp(temp.DosAt(below), false, path, entry)));
    EXPECT_GT(path.size(), static_cast<size_t>(MAX_PATH));
    EXPECT_TRUE(entry.exists);
    EXPECT_FALSE(entry.attributes & FILE_ATTRIBUTE_DIRECTORY);
    std::wstring directory;
    ASSERT_FALSE(DosFailed(Win32SearchDirectory(temp.DosAt(below.substr(0, below.rfind('\\')) + "\\MBAG???.COM"),
                                                directory)));
    EXPECT_EQ(directory, L"\\\\?\\" + temp.At(LongPath));
}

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
