// The command tail and the environment as DOS hands them to the program.
#include "host/dos_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_fixture.h"

namespace {

// argv starts with the program's name, which is no part of the tail.
struct TailCase {
    std::vector<std::string> argv;
    std::string tail;
};

void PrintTo(const TailCase& c, std::ostream* out)
{
    for (const std::string& argument : c.argv)
        *out << "[" << argument << "]";
}

class CommandTailTest : public ::testing::TestWithParam<TailCase> {};

TEST_P(CommandTailTest, JoinsTheArgumentsBySingleSpaces)
{
    // DosSetArguments takes writable pointers as main does, so the row is copied. The pointers
    // lead into store, which must neither change nor go away while they are in use.
    std::vector<std::string> store = GetParam().argv;
    std::vector<char*> argv;
    for (std::string& argument : store)
        argv.push_back(argument.data());
    // The closing null follows the convention of main and is not counted in the argument count.
    argv.push_back(nullptr);
    DosSetArguments(static_cast<int>(store.size()), argv.data());
    EXPECT_EQ(DosCommandTail(), GetParam().tail);
}

// An empty argument still gets its separating space, giving " /Z1", and blanks inside an argument
// stay.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandTailTest,
    ::testing::Values(TailCase{{}, ""}, TailCase{{"velktag"}, ""}, TailCase{{"velktag", "/z1"}, "/z1"},
                      TailCase{{"velktag", "/Z "}, "/Z "}, TailCase{{"velktag", "/Z1", "extra"}, "/Z1 extra"},
                      TailCase{{"velktag", "", "/Z1"}, " /Z1"}, TailCase{{"velktag", "a  b"}, "a  b"}));

TEST(Environment, ExactNameWholeValueEmptyWhenAbsent)
{
    ScopedEnvironment environment;
    environment.Set("QXPATH", " C:\\BBS = x ");
    // Cleared so that a variable inherited from the caller's environment cannot answer for the
    // other spelling.
    environment.Unset("qxpath");
    environment.Unset("QXPATH_NOT_SET");
    EXPECT_EQ(DosEnvironment("QXPATH"), " C:\\BBS = x ");
    EXPECT_EQ(DosEnvironment("qxpath"), "");
    EXPECT_EQ(DosEnvironment("QXPATH_NOT_SET"), "");
    environment.Set("QXPATH", "");
    EXPECT_EQ(DosEnvironment("QXPATH"), "");
}

}  // namespace
