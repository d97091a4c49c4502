// The run's numbers for Win32 errors are those of the errno of the same
// class (the README's table), and Windows' sharing and lock violations are
// 70 wherever they arise.
#include <windows.h>

#include <gtest/gtest.h>

#include "host/win32/win32_errors.h"
#include "support/error_numbers.h"

namespace {

// Runs a Win32 error through the same two steps for each call: FailureForWin32Error makes the
// status, then the numbering for that kind of call turns it into the run's number.
int16_t NumberFor(DWORD error, HostCall call)
{
    DosStatus answer = FailureForWin32Error(error, call);
    // Asked first, because a device failure takes its number from the critical code alone,
    // whichever call met it.
    if (DosDeviceFailed(answer))
        return NumberForCritical(answer.critical);
    switch (call) {
    case HostCall::Open:
        return NumberForOpenRead(answer);
    case HostCall::Create:
        return NumberForCreate(answer);
    default:
        return NumberForTransfer(answer, false);
    }
}

}  // namespace

TEST(Win32Errors, EachErrorHasTheNumbersOfItsClass)
{
    struct Case {
        DWORD error;
        int16_t openRead, create, write;
    };
    // The call matters for many rows: ERROR_DISK_FULL is 53 when opening to read, 67 when creating
    // and 61 when writing.
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, 53, 67, 75},
        {ERROR_PATH_NOT_FOUND, 76, 67, 75},
        {ERROR_ACCESS_DENIED, 75, 75, 75},
        {ERROR_SHARING_VIOLATION, 70, 70, 70},
        {ERROR_LOCK_VIOLATION, 70, 70, 70},
        {ERROR_DISK_FULL, 53, 67, 61},
        {ERROR_HANDLE_DISK_FULL, 53, 67, 61},
        {ERROR_NOT_ENOUGH_MEMORY, 7, 7, 75},
        {ERROR_TOO_MANY_OPEN_FILES, 53, 67, 75},
        {ERROR_FILENAME_EXCED_RANGE, 64, 64, 75},
        {ERROR_WRITE_PROTECT, 70, 70, 70},
        {ERROR_BAD_UNIT, 68, 68, 68},
        {ERROR_NOT_READY, 71, 71, 71},
        {ERROR_NOT_DOS_DISK, 72, 72, 72},
        {ERROR_CRC, 57, 57, 57},
        {ERROR_GEN_FAILURE, 57, 57, 57},
        {ERROR_INVALID_PARAMETER, 53, 67, 75},  // no class of its own
    };
    for (const Case& c : cases) {
        // The error is streamed because the rows share these lines; a failure would not otherwise
        // tell which row it came from.
        EXPECT_EQ(NumberFor(c.error, HostCall::Open), c.openRead) << c.error;
        EXPECT_EQ(NumberFor(c.error, HostCall::Create), c.create) << c.error;
        EXPECT_EQ(NumberFor(c.error, HostCall::Write), c.write) << c.error;
    }
}

TEST(Win32Errors, SharingAndLockViolationsKeepTheirExtendedError)
{
    // The status is compared here, not the number, since both violations end as 70 and the table
    // above cannot tell them apart.
    EXPECT_EQ(FailureForWin32Error(ERROR_SHARING_VIOLATION, HostCall::Open).extended, DosSharingViolation);
    EXPECT_EQ(FailureForWin32Error(ERROR_LOCK_VIOLATION, HostCall::Read).extended, DosLockViolation);
    EXPECT_EQ(FailureForWin32Error(ERROR_LOCK_VIOLATION, HostCall::Read).error, DosAccessDenied);
}
