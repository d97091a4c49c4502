// The failure reports of the run and the device failure raised as its
// number.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "host_fixture.h"
#include "host/host_notices.h"
#include "run/failure_report.h"
#include "support/error_numbers.h"
#include "run/sysop_notes.h"
#include "runtime/errors.h"

namespace {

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
    std::string out = ReadFromStart(capture);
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
    RaiseIfDeviceFailed(DosAnswer(DosAccessDenied));
    DosStatus failed = DosAnswer(DosFailOnInt24);
    failed.critical = DosCriticalError{CriticalNotReady, true, 0};
    try {
        RaiseIfDeviceFailed(failed);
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

// Filled into a buffer, for a run without memory: the same filling, a
// control byte of the value shown as "?", cut at the buffer's end.
TEST(SysopWords, FillingIntoABufferShowsControlBytesAndStopsAtItsEnd)
{
    const struct {
        const char* words;
        const char* value;
        size_t size;
        std::string filled;
    } cases[] = {
        {"X={value} is {other}", "yes", 64, "X=yes is {other}"},
        {"X={value}.", "a\x1b\x7f" "b", 64, "X=a??b."},
        {"X={value}.", "0123456789", 6, "X=0123"},
        {"{valu} {value", "v", 64, "{valu} {value"},
    };
    for (const auto& c : cases) {
        char buffer[64];
        size_t length = FillWordsInto(buffer, c.size, c.words, "value", c.value);
        EXPECT_EQ(std::string(buffer, length), c.filled) << c.words;
    }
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

// What a host layer tells goes to standard error, its paths and cause
// shown without control bytes; without a handler it is dropped.
TEST(SysopWords, AHostNoticeIsToldOnStandardError)
{
    SetHostNoticeHandler(nullptr);
    EXPECT_EQ(CaughtOf(2, [] { TellHostNotice(HostNotice::JournalPutBack, {"/srv/bbs/SCHEDULE.BBS", "J", ""}); }),
              "");
    SetHostNoticeHandler(TellHostNoticeWords);
    struct Case {
        HostNotice notice;
        HostNoticeFields fields;
        const char* line;
    } cases[] = {
        {HostNotice::JournalPutBack, {"/srv/bbs/SCHEDULE.BBS", "/srv/bbs/.SCHEDULE.BBS.velktag-journal", ""},
         "velktag: /srv/bbs/SCHEDULE.BBS was cut in the middle of a write; its old content was put back from "
         "/srv/bbs/.SCHEDULE.BBS.velktag-journal\n"},
        {HostNotice::JournalUnfinished, {"", "/srv/bbs/.J", ""}, "velktag: the journal /srv/bbs/.J was never finished; removed\n"},
        {HostNotice::JournalLeftAlone, {"/srv/bbs/SCHEDULE.BBS", "/srv/bbs/.J\x1B[2J", ""},
         "velktag: the journal /srv/bbs/.J?[2J does not fit /srv/bbs/SCHEDULE.BBS: another program has changed the "
         "file since, so it is not rolled back; left alone: check the file, then remove the journal (until then a "
         "write in place stops with 75)\n"},
        {HostNotice::JournalNotKept, {"/srv/bbs/SCHEDULE.BBS", "", "Read-only file system"},
         "velktag: no journal can be kept for /srv/bbs/SCHEDULE.BBS (Read-only file system), so it was not "
         "written in place, where a cut could tear it: set XDG_STATE_HOME to a directory of the user who runs "
         "velktag\n"},
        {HostNotice::JournalInTheWay, {"/srv/bbs/SCHEDULE.BBS", "/srv/bbs/.J", ""},
         "velktag: the journal /srv/bbs/.J is still in the way, so no journal of this write could be made and "
         "/srv/bbs/SCHEDULE.BBS was not written in place: see what the line above says of it, then remove it\n"},
        {HostNotice::JournalUnreadable, {"/srv/bbs/SCHEDULE.BBS", "", "Permission denied"},
         "velktag: a journal of /srv/bbs/SCHEDULE.BBS could not be looked at (Permission denied); left alone\n"},
        {HostNotice::DirectoryRefused, {"/srv/bbs", "", ""},
         "velktag: refused to work in /srv/bbs: users other than its owner can change it (see \"Running it "
         "for another user\")\n"},
    };
    for (const Case& c : cases) {
        static const Case* told;
        told = &c;
        EXPECT_EQ(CaughtOf(2, [] { TellHostNotice(told->notice, told->fields); }), c.line);
    }
    SetHostNoticeHandler(nullptr);
}

}  // namespace
