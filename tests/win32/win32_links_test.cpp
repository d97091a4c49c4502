// A symbolic link at a file's name is followed only when the run could have
// made it itself; Wine makes no reparse points, so the rule is pinned as a
// table, and the open under it on the files Wine has.
#include <windows.h>

#include <gtest/gtest.h>

#include <aclapi.h>

#include <string>
#include <vector>

#include "host/win32/win32_links.h"
#include "win32_test_support.h"

namespace {

// The run's own account, as its token names it.
std::vector<BYTE> RunsUser()
{
    HANDLE token;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    // Asked with no buffer, the call fails but leaves the needed size in size; the second call
    // then fills a buffer of that length.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> info(size);
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, info.data(), size, &size));
    CloseHandle(token);
    // The SID lies inside info, so its bytes are copied out before that buffer goes.
    PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
    return std::vector<BYTE>(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid));
}

// Starts with room for the longest SID and cuts the buffer to the length Windows reports.
std::vector<BYTE> WellKnown(WELL_KNOWN_SID_TYPE type)
{
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    EXPECT_TRUE(CreateWellKnownSid(type, nullptr, sid.data(), &size));
    sid.resize(size);
    return sid;
}

}  // namespace

TEST(Win32Links, ALinkIsFollowedOnlyWhenItIsTheRunsOwn)
{
    std::vector<BYTE> own = RunsUser();
    std::vector<BYTE> system = WellKnown(WinLocalSystemSid);
    std::vector<BYTE> everyone = WellKnown(WinWorldSid);
    // Were the tests run as the local system account, the rows for another account would describe
    // the run itself, so the table is not tried then.
    ASSERT_FALSE(EqualSid(own.data(), system.data()));
    struct Case {
        const char* what;
        DWORD attributes;
        DWORD tag;
        // Points into the vectors above, which must outlive the table; null stands for an owner
        // that could not be learnt.
        PSID owner;
        bool followed;
    };
    // The reparse attribute alone does not make a link. The deduplicated file carries it too and
    // is opened whoever owns it; the tag decides whether the owner matters.
    const DWORD link = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE;
    const Case cases[] = {
        {"a plain file, any owner", FILE_ATTRIBUTE_ARCHIVE, 0, system.data(), true},
        {"a plain file, owner unknown", FILE_ATTRIBUTE_NORMAL, 0, nullptr, true},
        {"a deduplicated file: no link", link, IO_REPARSE_TAG_DEDUP, system.data(), true},
        {"the run's own symbolic link", link, IO_REPARSE_TAG_SYMLINK, own.data(), true},
        {"another account's symbolic link", link, IO_REPARSE_TAG_SYMLINK, system.data(), false},
        {"a symbolic link everyone owns", link, IO_REPARSE_TAG_SYMLINK, everyone.data(), false},
        {"a symbolic link of unknown owner", link, IO_REPARSE_TAG_SYMLINK, nullptr, false},
        {"another account's mount point", link, IO_REPARSE_TAG_MOUNT_POINT, system.data(), false},
        {"the run's own mount point", link, IO_REPARSE_TAG_MOUNT_POINT, own.data(), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MayOpenThrough(c.attributes, c.tag, c.owner), c.followed) << c.what;
}

// A file the run makes is its own: the owner its token gives.
TEST(Win32Links, WhatTheRunMakesIsItsOwn)
{
    WinTempDir dir;
    std::wstring file = dir.At(L"SCHEDULE.BBS");
    WriteFileBytes(file, "NAME=My BBS\r\n");
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The owner returned points into the descriptor, which is therefore freed only after the owner
    // has been checked.
    ASSERT_EQ(GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                    nullptr, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(IsTheRunsOwner(owner));
    LocalFree(descriptor);
    // A token's owner for new objects can differ from its user, as with an elevated administrator,
    // so the user's SID is checked apart from the file's owner.
    EXPECT_TRUE(IsTheRunsOwner(RunsUser().data()));
    EXPECT_FALSE(IsTheRunsOwner(WellKnown(WinLocalSystemSid).data()));
    // An unknown owner is not the run's, which is why the table refuses a symbolic link whose
    // owner is null.
    EXPECT_FALSE(IsTheRunsOwner(nullptr));
}

// Three outcomes are checked in turn: a file that opens and reads back whole, a missing name, and
// a file held by someone else. The Win32 error comes back through the last argument.
TEST(Win32Links, TheOpenUnderTheRuleOpensAFileAndAnswersAsCreateFileDoes)
{
    WinTempDir dir;
    std::wstring file = dir.At(L"SCHEDULE.BBS");
    WriteFileBytes(file, "NAME=My BBS\r\n");
    DWORD error = 0;
    HANDLE opened = OpenUnderLinkRule(file, GENERIC_READ, FILE_SHARE_READ, error);
    ASSERT_NE(opened, INVALID_HANDLE_VALUE);
    EXPECT_EQ(error, 0u);
    char bytes[32];
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(opened, bytes, sizeof bytes, &got, nullptr));
    EXPECT_EQ(std::string(bytes, got), "NAME=My BBS\r\n");
    // This handle shares reading only, so the holder below, which also asks to write, could not
    // open the file while it stayed open.
    CloseHandle(opened);

    EXPECT_EQ(OpenUnderLinkRule(dir.At(L"MISSING.BBS"), GENERIC_READ, FILE_SHARE_READ, error), INVALID_HANDLE_VALUE);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // Another program's open that shares nothing is met as by CreateFileW.
    HANDLE holder = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // The holder shares nothing, so even an open that only reads is refused.
    EXPECT_EQ(OpenUnderLinkRule(file, GENERIC_READ, FILE_SHARE_READ, error), INVALID_HANDLE_VALUE);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(holder);
}
