// The DOS machine: the run's state in one object, each part made at its
// first use and dropped with the run, so nothing one run opened, read or
// searched is there for the next.
#include "host/dos_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/dos_files.h"
#include "host/dos_find.h"
#include "host_fixture.h"

namespace {

std::vector<std::string> dropped;

struct OlderPart {
    int value = 0;
    ~OlderPart() { dropped.push_back("older"); }
};

struct NewerPart {
    ~NewerPart() { dropped.push_back("newer"); }
};

TEST(DosMachine, APartLastsForTheRunAndIsDroppedNewestFirst)
{
    dropped.clear();
    MachinePart<OlderPart>().value = 3;
    MachinePart<NewerPart>();
    EXPECT_EQ(MachinePart<OlderPart>().value, 3);
    ResetDosMachine();
    EXPECT_EQ(dropped, (std::vector<std::string>{"newer", "older"}));
    EXPECT_EQ(MachinePart<OlderPart>().value, 0);
}

struct MachineTest : ::testing::Test {
    void SetUp() override
    {
        MakeDirectory(drive.At("BBS"));
        WriteBytes(drive.At("BBS/SCHEDULE.BBS"), "NAME=My BBS\r\n");
        WriteBytes(drive.At("BBS/MBAG001.COM"), "");
        WriteBytes(drive.At("BBS/MBAG002.COM"), "");
    }
    HostDrive drive;
};

TEST_F(MachineTest, AHandleOfOneRunIsNoneOfTheNext)
{
    DosHandle handle = NoDosHandle;
    ASSERT_EQ(DosOpenFile("C:\\BBS\\SCHEDULE.BBS", DosReadAccess, handle).error, DosOk);
    ResetDosMachine();
    char byte;
    uint16_t done = 0;
    EXPECT_EQ(DosReadFile(handle, &byte, 1, done).error, DosInvalidHandle);
    EXPECT_EQ(DosCloseFile(handle).error, DosInvalidHandle);
}

// A file read and gone is not made anew in the run that read it; the next
// run never read it.
TEST_F(MachineTest, AFileReadInOneRunIsNoFileReadOfTheNext)
{
    DosHandle handle = NoDosHandle;
    ASSERT_EQ(DosOpenFile("C:\\BBS\\SCHEDULE.BBS", DosReadAccess, handle).error, DosOk);
    ASSERT_EQ(DosCloseFile(handle).error, DosOk);
    ASSERT_EQ(unlink(drive.At("BBS/SCHEDULE.BBS").c_str()), 0);
    EXPECT_EQ(DosCreateFile("C:\\BBS\\SCHEDULE.BBS", handle).error, DosAccessDenied);
    ResetDosMachine();
    ASSERT_EQ(DosCreateFile("C:\\BBS\\SCHEDULE.BBS", handle).error, DosOk);
    EXPECT_EQ(DosCloseFile(handle).error, DosOk);
}

TEST_F(MachineTest, ASearchOfOneRunIsNoneOfTheNext)
{
    DosFindData area{};
    DosSetTransferArea(&area);
    ASSERT_EQ(DosFindFirst("C:\\BBS\\MBAG???.COM", 0).error, DosOk);
    ResetDosMachine();
    DosSetTransferArea(&area);
    EXPECT_EQ(DosFindNext().error, DosNoMoreFiles);
}

}  // namespace
