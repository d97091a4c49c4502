// The lookup rows that hold on every host, on a tree of Windows' own.
#include <windows.h>

#include <gtest/gtest.h>

#include "host/dos_files.h"
#include "lookup_rows.h"
#include "win32_test_support.h"

namespace {

// Turns the shared rows' slashes into backslashes, so "SUB/A.BBS" becomes "SUB\A.BBS"; other
// characters are widened one by one, which holds only for ASCII names.
std::wstring WindowsPath(const std::string& below)
{
    std::wstring path;
    for (char c : below)
        path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return path;
}

class Win32LookUpRows : public ::testing::TestWithParam<LookUpRow> {
protected:
    void SetUp() override
    {
        // CreateDirectoryW makes one level at a time, so a parent must be listed before its
        // children.
        for (const std::string& directory : LookUpDirectories)
            ASSERT_TRUE(CreateDirectoryW(temp.At(WindowsPath(directory)).c_str(), nullptr)) << directory;
        // Each file holds its own path, slashes kept, so the bytes read back tell which entry was
        // opened.
        for (const std::string& file : LookUpFiles)
            WriteFileBytes(temp.At(WindowsPath(file)), file);
    }
    WinTempDir temp;
};

TEST_P(Win32LookUpRows, OpensTheEntryTheRulesChoose)
{
    const LookUpRow& row = GetParam();
    DosHandle handle = NoDosHandle;
    DosStatus status = DosOpenFile(temp.DosAt(row.name), DosReadAccess, handle);
    ASSERT_EQ(status.error, row.error) << row.rule;
    // A row that expects a refusal ends here, with no handle to read or close.
    if (row.error != DosOk)
        return;
    // A path in the tree must fit in these 64 bytes, or the comparison sees it cut.
    char buffer[64];
    uint16_t done = 0;
    EXPECT_FALSE(DosFailed(DosReadFile(handle, buffer, sizeof buffer, done)));
    EXPECT_EQ(std::string(buffer, done), row.found) << row.rule;
    EXPECT_FALSE(DosFailed(DosCloseFile(handle)));
}

INSTANTIATE_TEST_SUITE_P(EveryHost, Win32LookUpRows, ::testing::ValuesIn(LookUpRows));

}  // namespace
