// The failure reports of the run and the device failure raised as its
// number.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "host/dos_critical.h"
#include "host_fixture.h"
#include "run/failure_report.h"
#include "runtime/errors.h"

namespace {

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
    EXPECT_EQ(OutputOf([] { UntrappedErrorReport(61); }), "\r\nDisk full while ending the run\r\n");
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
