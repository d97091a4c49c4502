// The lookup rows that hold on every host, on a tree of this host.
#include <gtest/gtest.h>

#include "host/dos_files.h"
#include "host_fixture.h"
#include "lookup_rows.h"

namespace {

// Each row gets its own fixture, and so a freshly built tree.
class LookUpRowsTest : public ::testing::TestWithParam<LookUpRow> {
protected:
    void SetUp() override
    {
        // Directories come first, because files may lie in them.
        for (const std::string& directory : LookUpDirectories)
            MakeDirectory(drive.At(directory));
        // Each file holds its own path, so its content tells which entry was opened.
        for (const std::string& file : LookUpFiles)
            WriteBytes(drive.At(file), file);
    }
    HostDrive drive;
};

TEST_P(LookUpRowsTest, OpensTheEntryTheRulesChoose)
{
    const LookUpRow& row = GetParam();
    DosHandle handle = NoDosHandle;
    DosStatus status = DosOpenFile("C:\\" + row.name, DosReadAccess, handle);
    ASSERT_EQ(status.error, row.error) << row.rule;
    // A refused open leaves no handle to read or close.
    if (row.error != DosOk)
        return;
    // Has to hold the longest path in LookUpFiles, or the comparison fails.
    char buffer[64];
    uint16_t done = 0;
    EXPECT_EQ(DosReadFile(handle, buffer, sizeof buffer, done).error, DosOk);
    EXPECT_EQ(std::string(buffer, done), row.found) << row.rule;
    EXPECT_EQ(DosCloseFile(handle).error, DosOk);
}

INSTANTIATE_TEST_SUITE_P(EveryHost, LookUpRowsTest, ::testing::ValuesIn(LookUpRows));

}  // namespace
