#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "host/dos_critical.h"
#include "host_fixture.h"
#include "run/failure_report.h"
#include "runtime/errors.h"
#include "support/error_numbers.h"

namespace {

// The texts themselves are checked against the man page; here only that
// a number the table does not hold has none.
TEST(ErrorMessages, ANumberWithoutATextIsUnprintable)
{
    for (int16_t number : {0, 1, 6, 56, 77, 255, 256, -5})
        EXPECT_EQ(ErrorMessage(number), "Unprintable error") << number;
    EXPECT_NE(ErrorMessage(5), "Unprintable error");
}

constexpr uint16_t Sharing = DosSharingViolation;
constexpr uint16_t Lock = DosLockViolation;

TEST(ErrorNumbers, OpenAnswers)
{
    struct Case {
        DosStatus status;
        int16_t read, write, create, reopen;
    } cases[] = {
        {{DosFileNotFound, DosFileNotFound}, 53, 67, 53, 53},
        {{DosPathNotFound, DosPathNotFound}, 76, 76, 67, 67},
        {{DosAccessDenied, DosAccessDenied}, 75, 75, 75, 75},
        {{DosAccessDenied, Sharing}, 70, 70, 70, 70},
        {{DosAccessDenied, Lock}, 70, 70, 70, 70},
        {{DosAccessDenied, DosCannotMake}, 75, 75, 67, 75},
        {{DosCannotMake, DosCannotMake}, 53, 67, 67, 67},
        {{DosTooManyOpenFiles, DosTooManyOpenFiles}, 53, 67, 67, 67},
        {{DosOutOfMemory, DosOutOfMemory}, 7, 7, 7, 7},
        {{DosBadName, DosBadName}, 64, 64, 64, 64},
        {{DosInvalidDrive, DosInvalidDrive}, 68, 68, 68, 68},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumberForOpenRead(c.status), c.read) << c.status.error;
        if (c.status.error != DosFileNotFound) {
            EXPECT_EQ(NumberForOpenWrite(c.status), c.write) << c.status.error;
        }
        EXPECT_EQ(NumberForCreate(c.status), c.create) << c.status.error;
        EXPECT_EQ(NumberForReopen(c.status), c.reopen) << c.status.error;
    }
}

TEST(ErrorNumbers, NameAnswers)
{
    EXPECT_EQ(NumberForName({DosFileNotFound, DosFileNotFound}), 52);
    EXPECT_EQ(NumberForName({DosPathNotFound, DosPathNotFound}), 64);
    EXPECT_EQ(NumberForName({DosInvalidDrive, DosInvalidDrive}), 68);
}

TEST(ErrorNumbers, TransferAnswers)
{
    EXPECT_EQ(NumberForTransfer({DosDiskFull, DosDiskFull}, false), 61);
    EXPECT_EQ(NumberForTransfer({DosAccessDenied, Lock}, false), 70);
    EXPECT_EQ(NumberForTransfer({DosAccessDenied, DosAccessDenied}, false), 75);
    EXPECT_EQ(NumberForTransfer({DosAccessDenied, DosAccessDenied}, true), 57);
}

TEST(ErrorNumbers, CriticalErrorsInTheirOrder)
{
    struct Case {
        DosCriticalError critical;
        int16_t number;
    } cases[] = {
        {{CriticalNotReady, true, Sharing}, 70},
        {{CriticalGeneralFailure, true, Lock}, 70},
        {{CriticalWriteProtected, true, 0}, 70},
        {{CriticalUnknownUnit, true, 0}, 68},
        {{CriticalOutOfPaper, false, 0}, 27},
        {{CriticalWriteFault, true, 0}, 25},
        {{CriticalNotReady, true, 0}, 71},
        {{CriticalBadMedia, true, 0}, 72},
        {{CriticalNotReady, false, 0}, 24},
        {{CriticalBadMedia, false, 0}, 57},
        {{CriticalGeneralFailure, true, 0}, 57},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberForCritical(c.critical), c.number) << int{c.critical.code};
}

// Standard output of the test process, caught in a file for one operation.
std::string OutputOf(void (*operation)())
{
    std::fflush(stdout);
    char name[] = "/tmp/vtcapXXXXXX";
    int capture = mkstemp(name);
    unlink(name);
    int saved = dup(1);
    dup2(capture, 1);
    operation();
    dup2(saved, 1);
    close(saved);
    lseek(capture, 0, SEEK_SET);
    std::string out;
    char chunk[256];
    ssize_t got;
    while ((got = read(capture, chunk, sizeof chunk)) > 0)
        out.append(chunk, static_cast<size_t>(got));
    close(capture);
    return out;
}

TEST(FailureReport, ReportsTheNumber)
{
    EXPECT_EQ(OutputOf([] { FailureReport(53); }), "Aborting with error 53\r\n");
}

TEST(FailureReport, AnErrorWhileEndingTheRunIsShownWithItsText)
{
    EXPECT_EQ(OutputOf([] { UntrappedErrorReport(61, "C:\\BBS\\SCHEDULE.BBS"); }), "\r\nDisk full while ending the run\r\n");
}

TEST(FailureReport, ADeviceFailureOfTheHostIsRaisedAsItsNumber)
{
    DeviceFailuresRaised raised;
    try {
        DosRaiseCritical(DosCriticalError{CriticalNotReady, true, 0});
        FAIL() << "nothing raised";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.errorNumber, 71);
    }
}

} // namespace
