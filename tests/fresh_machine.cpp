// Each test starts on a fresh DOS machine, as each run does: nothing an
// earlier test opened, read or searched is still there, so the suite run
// as one process answers as it does one test a process.
#include <gtest/gtest.h>

#include "host/dos_machine.h"

namespace {

struct FreshMachine : ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { ResetDosMachine(); }
    void OnTestEnd(const ::testing::TestInfo&) override { ResetDosMachine(); }
};

// Appended before main runs the tests; the listeners own it.
const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshMachine);
    return true;
}();

}  // namespace
