#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "host/dos_critical.h"
#include "run/failure.h"
#include "test_support.h"

namespace {

TEST(ErrorMessages, KnownAndUnknownNumbers)
{
    struct Case {
        int16_t number;
        const char* text;
    } cases[] = {
        {5, "Illegal function call"}, {9, "Subscript out of range"}, {53, "File not found"},
        {61, "Disk full"},            {75, "Path/File access error"}, {76, "Path not found"},
        {0, "Unprintable error"},     {1, "Unprintable error"},       {255, "Unprintable error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorMessage(c.number), c.text) << c.number;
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

TEST(FailureReport, ReportsTheNumberAndEndsTheRun)
{
    std::string out = OutputOf([] {
        ArmFailureReport();
        try {
            RaiseError(53);
        } catch (const RaisedError&) {
            try {
                FailureReport();
            } catch (const RunEnded&) {
            }
        }
    });
    EXPECT_EQ(out, "Aborting with error 53\r\n");
    EXPECT_EQ(ErrorNumber, 0);
}

TEST(FailureReport, AnErrorDuringTheReportIsShownWithItsTextAndNotTrappedAgain)
{
    std::string out = OutputOf([] {
        ArmFailureReport();
        try {
            RaiseError(61);
        } catch (const RaisedError&) {
            try {
                RaiseError(14);
                ADD_FAILURE() << "trapped again";
            } catch (const RunEnded&) {
            }
        }
    });
    EXPECT_EQ(out, "\r\nOut of string space in the failure report\r\n");
}

TEST(FailureReport, ACriticalErrorOfTheHostIsRaisedAsItsNumber)
{
    ArmFailureReport();
    try {
        DosRaiseCritical(DosCriticalError{CriticalNotReady, true, 0});
        FAIL() << "nothing raised";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.number, 71);
    }
}

} // namespace
