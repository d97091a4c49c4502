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

// A standard handle that is missing, or stale (closed, so that a file
// opened later could be given its value), is put on NUL; an open one
// stays as it is.
TEST(Win32Process, StandardHandlesAreOpenBeforeAnythingElse)
{
    HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE savedError = GetStdHandle(STD_ERROR_HANDLE);
    HANDLE stale = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
    ASSERT_NE(stale, INVALID_HANDLE_VALUE);
    CloseHandle(stale);
    ASSERT_TRUE(SetStdHandle(STD_OUTPUT_HANDLE, nullptr));
    ASSERT_TRUE(SetStdHandle(STD_ERROR_HANDLE, stale));
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);

    EXPECT_TRUE(DosOpenStandardHandles());
    DWORD flags = 0;
    for (DWORD standard : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE now = GetStdHandle(standard);
        EXPECT_TRUE(now != nullptr && now != INVALID_HANDLE_VALUE && GetHandleInformation(now, &flags));
        EXPECT_EQ(GetFileType(now), static_cast<DWORD>(FILE_TYPE_CHAR));
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(now, "x", 1, &written, nullptr));
    }
    // The stale value may be NUL's own now, one handle for both.
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE), error = GetStdHandle(STD_ERROR_HANDLE);
    CloseHandle(output);
    if (error != output)
        CloseHandle(error);
    if (input != nullptr && input != INVALID_HANDLE_VALUE && GetHandleInformation(input, &flags)) {
        EXPECT_EQ(GetStdHandle(STD_INPUT_HANDLE), input);
    }
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    SetStdHandle(STD_ERROR_HANDLE, savedError);
}
