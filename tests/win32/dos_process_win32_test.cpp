// What Windows hands the program: the command line after the program's
// name as it stands, and environment names without regard to case.
#include <windows.h>

#include <gtest/gtest.h>

#include "host/dos_process.h"
#include "host/win32/win32_process.h"

TEST(Win32Process, TheTailIsTheCommandLineAfterTheProgramName)
{
    struct Case {
        std::wstring commandLine;
        std::wstring tail;
    };
    const Case cases[] = {
        {L"velktag /Z1", L"/Z1"},
        {L"velktag.exe   /Z1  x", L"  /Z1  x"},
        {L"\"C:\\Program Files\\velktag.exe\" /Z1", L"/Z1"},
        {L"\"C:\\BBS\\velktag.exe\"/Z1", L"/Z1"},
        {L"velktag\t/Z1", L"/Z1"},
        {L"velktag /?", L"/?"},
        {L"velktag \"/Z1 extra\"", L"\"/Z1 extra\""},
        {L"velktag", L""},
        {L"\"unclosed /Z1", L""},
        {L"", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandTailOf(c.commandLine), c.tail);
}

TEST(Win32Process, OwnCommandTailStartsAfterTheProgram)
{
    // ctest starts the tests with arguments of its own, after the name.
    std::string tail = DosCommandTail();
    EXPECT_TRUE(tail.empty() || tail[0] == '-') << tail;
    EXPECT_EQ(tail.find("velktag_win32_tests"), std::string::npos) << tail;
}

TEST(Win32Process, EnvironmentNamesAreCaseInsensitive)
{
    ASSERT_TRUE(SetEnvironmentVariableW(L"VtCaseTest", L"D:\\QX"));
    EXPECT_EQ(DosEnvironment("VTCASETEST"), "D:\\QX");
    EXPECT_EQ(DosEnvironment("vtcasetest"), "D:\\QX");
    SetEnvironmentVariableW(L"VtCaseTest", nullptr);
    EXPECT_EQ(DosEnvironment("VTCASETEST"), "");
}

TEST(Win32Process, EnvironmentValuesComeInCodePage437)
{
    ASSERT_TRUE(SetEnvironmentVariableW(L"VTVALUETEST", L"C:\\CAF\x00C9\\\x20AC"));
    EXPECT_EQ(DosEnvironment("VTVALUETEST"), "C:\\CAF\x90\\?");  // É is 90h; € has no form
    std::wstring longValue(1000, L'x');
    ASSERT_TRUE(SetEnvironmentVariableW(L"VTVALUETEST", longValue.c_str()));
    EXPECT_EQ(DosEnvironment("VTVALUETEST"), std::string(1000, 'x'));
    SetEnvironmentVariableW(L"VTVALUETEST", nullptr);
}
