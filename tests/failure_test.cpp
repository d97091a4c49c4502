#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "host/dos_critical.h"
#include "host_fixture.h"
#include "host/host_notices.h"
#include "run/failure_report.h"
#include "run/sysop_notes.h"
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

// Standard output or error of the test process, caught in a file for one
// operation.
std::string CaughtOf(int fd, void (*operation)())
{
    std::fflush(fd == 1 ? stdout : stderr);
    char name[] = "/tmp/vtcapXXXXXX";
    int capture = mkstemp(name);
    unlink(name);
    int saved = dup(fd);
    dup2(capture, fd);
    operation();
    dup2(saved, fd);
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

std::string OutputOf(void (*operation)())
{
    return CaughtOf(1, operation);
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

// Every number the run can raise has words of its own for the operator.
TEST(SysopWords, EveryErrorNumberHasItsMeaning)
{
    for (int number = 1; number <= 255; ++number) {
        if (ErrorMessage(static_cast<int16_t>(number)) != "Unprintable error") {
            EXPECT_NE(SysopWords(Say::Meaning, static_cast<int16_t>(number)), SysopWords(Say::Meaning)) << number;
        }
    }
}

// One pass: a value that holds a stand-in's name is not filled in again,
// and a name without a value stays.
TEST(SysopWords, FillingTakesEachValueAsItIs)
{
    EXPECT_EQ(FilledWords("{path}: {meaning} {other}", {{"path", "/srv/{meaning}"}, {"meaning", "gone"}}),
              "/srv/{meaning}: gone {other}");
}

TEST(SysopWords, Utf8IsMultiByteAndWellFormed)
{
    const struct {
        const char* text;
        bool utf8;
    } cases[] = {
        {"Montr\xC3\xA9" "al", true},
        {"\xE2\x82\xAC and \xF0\x9F\x93\xA7", true},
        {"Raleigh", false},
        {"Montr\x82" "al", false},  // code page 437
        {"\xC3", false},            // cut short
        {"\xC0\xA9", false},        // overlong
        {"\xA9", false},            // a continuation alone
        {"\xC3\xA9\x82", false},    // one good, one not
    };
    for (const auto& c : cases)
        EXPECT_EQ(LooksLikeUtf8(c.text), c.utf8) << c.text;
}

// What a host layer tells goes to standard error as a warning, its path
// shown without control bytes; without a handler it is dropped.
TEST(SysopWords, AHostNoticeIsToldOnStandardError)
{
    SetHostNoticeHandler(nullptr);
    EXPECT_EQ(CaughtOf(2, [] { TellHostNotice(HostNotice::JournalPutBack, "/srv/bbs/SCHEDULE.BBS"); }), "");
    SetHostNoticeHandler(TellHostNoticeWords);
    EXPECT_EQ(CaughtOf(2, [] { TellHostNotice(HostNotice::JournalPutBack, "/srv/bbs/SCHEDULE.BBS"); }),
              "velktag: warning: an in-place write of /srv/bbs/SCHEDULE.BBS was cut short; its journal put the old "
              "content back before this run\n");
    EXPECT_EQ(CaughtOf(2, [] { TellHostNotice(HostNotice::JournalLeftAlone, "/srv/bbs/.J\x1B[2J"); }),
              "velktag: warning: the journal /srv/bbs/.J?[2J does not match its file and was left alone: look at it "
              "and remove it by hand\n");
    SetHostNoticeHandler(nullptr);
}

}  // namespace
