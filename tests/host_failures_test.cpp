// The DOS answer of each class of host failure, the same on every host:
// the Windows build runs these too.
#include "host/portable/host_failures.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks, row by row, which DOS answer AnswerForFailure gives for a host failure met during a
// given call. Each row holds the three arguments and the expected answer, and the parameterized
// test runs once per row. Plain errors are checked by number alone. Rows marked critical must also
// report a device failure with a matching critical code, device kind and extended error.
struct FailureCase {
    HostFailure failure;
    HostCall call;
    bool characterDevice;
    uint16_t error;         // the answer's error and extended error; DosOk for a short write
    bool critical;
    // Compared only when critical is true; the 0 in the other rows is a filler that no check
    // reads.
    uint8_t criticalCode;
    const char* rule;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailureCase; without it a failing parameter is printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.rule;
}

// The call matters as much as the failure: Missing expects DosFileNotFound at Open,
// DosPathNotFound at Create and DosAccessDenied at Read. The critical rows all expect
// DosFailOnInt24 and differ in their critical code.
const std::vector<FailureCase> failureCases = {
    {HostFailure::Missing, HostCall::Open, false, DosFileNotFound, false, 0, "a missing file"},
    {HostFailure::Missing, HostCall::Create, false, DosPathNotFound, false, 0, "a create whose directory went"},
    {HostFailure::Missing, HostCall::Read, false, DosAccessDenied, false, 0, "gone while open"},
    {HostFailure::NotDirectory, HostCall::Open, false, DosPathNotFound, false, 0, "a file as directory"},
    {HostFailure::NotDirectory, HostCall::Write, false, DosAccessDenied, false, 0, "no directory while open"},
    {HostFailure::Denied, HostCall::Open, false, DosAccessDenied, false, 0, "no permission to open"},
    {HostFailure::Denied, HostCall::Finish, false, DosAccessDenied, false, 0, "no permission to finish"},
    {HostFailure::Full, HostCall::Open, false, DosCannotMake, false, 0, "no room at the open"},
    {HostFailure::Full, HostCall::Create, false, DosCannotMake, false, 0, "no room for the entry"},
    {HostFailure::Full, HostCall::Write, false, DosDiskFull, false, 0, "no room for a write"},
    {HostFailure::Full, HostCall::Finish, false, DosDiskFull, false, 0, "no room at the close"},
    {HostFailure::NoMemory, HostCall::Read, false, DosOutOfMemory, false, 0, "no memory"},
    {HostFailure::TooMany, HostCall::Open, false, DosTooManyOpenFiles, false, 0, "no free handle"},
    {HostFailure::BadName, HostCall::Open, false, DosBadName, false, 0, "a name the host refuses"},
    {HostFailure::BadName, HostCall::Finish, false, DosAccessDenied, false, 0, "a name refused at the close"},
    {HostFailure::BadHandle, HostCall::Read, false, DosInvalidHandle, false, 0, "a handle not open"},
    {HostFailure::Other, HostCall::Open, false, DosGeneralFailure, false, 0, "anything else at the open"},
    {HostFailure::Other, HostCall::Create, false, DosGeneralFailure, false, 0, "anything else at a create"},
    {HostFailure::Other, HostCall::Write, false, DosAccessDenied, false, 0, "anything else while open"},
    {HostFailure::WriteProtected, HostCall::Write, false, DosFailOnInt24, true, CriticalWriteProtected,
     "a write-protected disk"},
    {HostFailure::UnknownUnit, HostCall::Finish, false, DosFailOnInt24, true, CriticalUnknownUnit, "a unit gone"},
    {HostFailure::NotReady, HostCall::Read, true, DosFailOnInt24, true, CriticalNotReady,
     "a character device not ready"},
    {HostFailure::BadMedia, HostCall::Open, false, DosFailOnInt24, true, CriticalBadMedia, "bad media"},
    {HostFailure::DeviceFault, HostCall::Write, false, DosFailOnInt24, true, CriticalGeneralFailure,
     "any other device fault"},
};

class AnswerForFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(AnswerForFailureTest, OneDosMeaningForEachClassAndCall)
{
    const FailureCase& c = GetParam();
    DosStatus answer = AnswerForFailure(c.failure, c.call, c.characterDevice);
    EXPECT_EQ(answer.error, c.error) << c.rule;
    EXPECT_EQ(answer.extended, c.error) << c.rule;
    // An ASSERT, so a wrong kind of answer ends this row before the critical fields are looked at.
    ASSERT_EQ(DosDeviceFailed(answer), c.critical) << c.rule;
    if (c.critical) {
        EXPECT_EQ(answer.critical.code, c.criticalCode) << c.rule;
        // The NotReady row passes characterDevice as true, so its answer must have diskDevice
        // false.
        EXPECT_EQ(answer.critical.diskDevice, !c.characterDevice) << c.rule;
        // This is separate from answer.extended above: a critical code of 2, for instance, needs
        // 0x15 here while answer.extended stays DosFailOnInt24.
        EXPECT_EQ(answer.critical.extended, 0x13 + c.criticalCode) << c.rule;  // as DOS reports it
    }
}

// With no name generator given, tests are numbered by row position, so a row inserted midway
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Classes, AnswerForFailureTest, ::testing::ValuesIn(failureCases));

}  // namespace
