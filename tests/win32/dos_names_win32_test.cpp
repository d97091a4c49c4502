// DOS names on Windows: the current drive and directory are the process's
// own, in the host's spelling, and drives are the real drive letters.
#include <windows.h>

#include <gtest/gtest.h>

#include "host/dos_names.h"
#include "win32_test_support.h"

namespace {

// A drive letter Windows does not have, or 0.
char MissingDrive()
{
    for (char drive = 'Y'; drive >= 'D'; --drive) {
        wchar_t root[] = {static_cast<wchar_t>(drive), L':', L'\\', L'\0'};
        if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR)
            return drive;
    }
    return 0;
}

}  // namespace

TEST(Win32Names, TheCurrentDirectoryIsTheProcesssOwn)
{
    WinTempDir temp;
    ScopedCurrentDirectory inside(temp.path);
    char drive = DosCurrentDrive();
    EXPECT_EQ(drive, temp.dosPath[0]);
    std::string directory;
    ASSERT_FALSE(DosFailed(DosCurrentDirectory(drive, directory)));
    EXPECT_EQ(directory, temp.dosPath.substr(2));
    std::string completed;
    ASSERT_FALSE(DosFailed(PrepareName("schedule.bbs", false, completed)));
    EXPECT_EQ(completed, temp.DosAt("schedule.bbs"));
}

// As on every host, the current directory is named as the host spells it,
// whatever its length, dots or case; one that code page 437 cannot spell
// makes no drive, and a name from the root is still complete.
TEST(Win32Names, TheCurrentDirectoryKeepsItsHostSpelling)
{
    struct Case {
        std::wstring directory;
        uint16_t refusal;
        std::string below;
    };
    const Case cases[] = {
        {L"longdirname", DosOk, "longdirname\\SCHEDULE.BBS"},
        {L"my.bbs.d", DosOk, "my.bbs.d\\SCHEDULE.BBS"},
        {L".dosemu", DosOk, ".dosemu\\SCHEDULE.BBS"},
        {L"caf\x00E9", DosOk, "caf\x82\\SCHEDULE.BBS"},
        {L"\x0141odz", DosInvalidDrive, ""},  // Ł is not in code page 437
    };
    for (const Case& c : cases) {
        WinTempDir temp;
        ASSERT_TRUE(CreateDirectoryW(temp.At(c.directory).c_str(), nullptr));
        ScopedCurrentDirectory inside(temp.At(c.directory));
        std::string completed;
        EXPECT_EQ(PrepareName("SCHEDULE.BBS", false, completed).error, c.refusal) << c.below;
        if (c.refusal == DosOk) {
            EXPECT_EQ(completed, temp.DosAt(c.below));
        }
        EXPECT_FALSE(DosFailed(PrepareName(temp.DosAt("SCHEDULE.BBS"), false, completed)));
    }
}

TEST(Win32Names, DrivesAreTheRealDriveLetters)
{
    char missing = MissingDrive();
    ASSERT_NE(missing, 0);
    std::string variable = std::string("QXDRIVE_") + missing;
    ASSERT_TRUE(SetEnvironmentVariableA(variable.c_str(), "C:\\"));
    std::string completed;
    EXPECT_EQ(PrepareName(std::string(1, missing) + ":\\BBS\\SCHEDULE.BBS", false, completed).error,
              DosInvalidDrive);
    std::string directory;
    EXPECT_EQ(DosCurrentDirectory(missing, directory).error, DosInvalidDrive);
    EXPECT_EQ(HostDriveRoot(missing), "");
    SetEnvironmentVariableA(variable.c_str(), nullptr);

    EXPECT_EQ(HostDriveRoot('c'), "C:\\");
    ASSERT_FALSE(DosFailed(PrepareName("c:\\bbs\\schedule.bbs", false, completed)));
    EXPECT_EQ(completed, "C:\\bbs\\schedule.bbs");
}
