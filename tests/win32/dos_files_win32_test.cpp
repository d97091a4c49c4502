// DOS file handles on Windows: the write-back through ReplaceFileW, the
// attributes and the sharing conflicts (the lookup is tested in
// win32_paths_test.cpp).
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

#include "host/dos_files.h"
#include "win32_test_support.h"

namespace {

struct Win32Files : ::testing::Test {
    DosStatus WriteBackIn(const WinTempDir& dir, const std::string& name, const std::string& bytes)
    {
        return WriteBack(dir.DosAt(name), bytes);
    }
    std::string ReadThroughIn(const WinTempDir& dir, const std::string& name) { return ReadThrough(dir.DosAt(name)); }
    // Writes the bytes through a handle opened for writing, then closes it.
    DosStatus WriteBack(const std::string& dosName, const std::string& bytes)
    {
        DosHandle handle = NoDosHandle;
        DosStatus status = DosOpenFile(dosName, DosWriteAccess, handle);
        if (DosFailed(status))
            return status;
        uint16_t done = 0;
        DosWriteFile(handle, bytes.data(), static_cast<uint16_t>(bytes.size()), done);
        return DosCloseFile(handle);
    }
    std::string ReadThrough(const std::string& dosName)
    {
        DosHandle handle = NoDosHandle;
        if (DosFailed(DosOpenFile(dosName, DosReadAccess, handle)))
            return "(no open)";
        char buffer[512];
        uint16_t done = 0;
        DosReadFile(handle, buffer, sizeof buffer, done);
        DosCloseFile(handle);
        return std::string(buffer, done);
    }
    DWORD Attributes(const std::wstring& name) { return GetFileAttributesW(temp.At(name).c_str()); }
    // Another holder of the file: its own handle, with a lock when asked.
    HANDLE Hold(const std::wstring& name, DWORD access, DWORD share, DWORD lockFlags = ~0u)
    {
        HANDLE other = CreateFileW(temp.At(name).c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
        OVERLAPPED whole{};
        if (other != INVALID_HANDLE_VALUE && lockFlags != ~0u) {
            EXPECT_TRUE(LockFileEx(other, lockFlags | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole));
        }
        return other;
    }
    WinTempDir temp;
};

}  // namespace

// The replacement goes to the final path of the file, so the host's
// spelling stays, and nothing is left beside it.
TEST_F(Win32Files, TheWriteBackReplacesTheFileUnderItsHostName)
{
    WriteFileBytes(temp.At(L"Schedule.bbs"), "old content\r\n");
    ASSERT_FALSE(DosFailed(WriteBack(temp.DosAt("SCHEDULE.BBS"), "new\r\n")));
    EXPECT_EQ(ReadFileBytes(temp.At(L"Schedule.bbs")), "new\r\n");
    EXPECT_EQ(ListDirectory(temp.path), "Schedule.bbs");
}

// The new file is hidden while it is written; it takes the old file's
// attributes before the replace, and the archive bit as any write sets it.
TEST_F(Win32Files, TheReplacedFileKeepsItsAttributes)
{
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    struct Case {
        DWORD before;
        DWORD after;
    };
    const Case cases[] = {
        {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_ARCHIVE},
        {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
        {FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
    };
    for (const Case& c : cases) {
        WriteFileBytes(temp.At(L"SCHEDULE.BBS"), "old\r\n");
        ASSERT_TRUE(SetFileAttributesW(temp.At(L"SCHEDULE.BBS").c_str(), c.before));
        ASSERT_FALSE(DosFailed(WriteBack(temp.DosAt("SCHEDULE.BBS"), "new\r\n")));
        EXPECT_EQ(Attributes(L"SCHEDULE.BBS") & kept, c.after) << c.before;
        EXPECT_EQ(ReadFileBytes(temp.At(L"SCHEDULE.BBS")), "new\r\n");
        EXPECT_EQ(ListDirectory(temp.path), "SCHEDULE.BBS");
        SetFileAttributesW(temp.At(L"SCHEDULE.BBS").c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// Wine lets an administrator open a read-only file for writing; the
// program refuses it itself, as DOS does.
TEST_F(Win32Files, AReadOnlyFileIsNeverWritten)
{
    WriteFileBytes(temp.At(L"SCHEDULE.BBS"), "old\r\n");
    ASSERT_TRUE(SetFileAttributesW(temp.At(L"SCHEDULE.BBS").c_str(), FILE_ATTRIBUTE_READONLY));
    DosHandle handle = NoDosHandle;
    DosStatus status = DosOpenFile(temp.DosAt("SCHEDULE.BBS"), DosWriteAccess, handle);
    EXPECT_EQ(status.error, DosAccessDenied);
    EXPECT_EQ(status.extended, DosAccessDenied);
    EXPECT_EQ(ReadThrough(temp.DosAt("SCHEDULE.BBS")), "old\r\n");
    EXPECT_EQ(ListDirectory(temp.path), "SCHEDULE.BBS");
}

TEST_F(Win32Files, AHandleNeverWrittenLeavesTheFileAsItWas)
{
    WriteFileBytes(temp.At(L"SCHEDULE.BBS"), "old\r\n");
    DosHandle handle = NoDosHandle;
    ASSERT_FALSE(DosFailed(DosOpenFile(temp.DosAt("SCHEDULE.BBS"), DosWriteAccess, handle)));
    EXPECT_FALSE(DosFailed(DosCloseFile(handle)));
    EXPECT_EQ(ReadFileBytes(temp.At(L"SCHEDULE.BBS")), "old\r\n");
    EXPECT_EQ(ListDirectory(temp.path), "SCHEDULE.BBS");
    EXPECT_EQ(DosCloseFile(handle).error, DosInvalidHandle);
}

// Another holder's share mode is a sharing violation, its lock a lock
// violation: both are 70 for the run, and the file stays as it was.
TEST_F(Win32Files, ConflictsWithAnotherHolderAreSharingOrLockViolations)
{
    struct Case {
        const char* what;
        DWORD access, share, lock;
        DosAccess ours;
        uint16_t extended;
    };
    const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const Case cases[] = {
        {"open without sharing", GENERIC_READ, 0, ~0u, DosReadAccess, DosSharingViolation},
        {"open for writing", GENERIC_WRITE, shareAll, ~0u, DosReadAccess, DosSharingViolation},
        {"reader that denies writing", GENERIC_READ, FILE_SHARE_READ, ~0u, DosWriteAccess, DosSharingViolation},
        {"exclusive lock", GENERIC_READ, shareAll, LOCKFILE_EXCLUSIVE_LOCK, DosReadAccess, DosLockViolation},
        {"shared lock", GENERIC_READ, shareAll, 0, DosWriteAccess, DosLockViolation},
    };
    WriteFileBytes(temp.At(L"SCHEDULE.BBS"), "old\r\n");
    for (const Case& c : cases) {
        HANDLE other = Hold(L"SCHEDULE.BBS", c.access, c.share, c.lock);
        ASSERT_NE(other, INVALID_HANDLE_VALUE) << c.what;
        DosHandle handle = NoDosHandle;
        DosStatus status = DosOpenFile(temp.DosAt("SCHEDULE.BBS"), c.ours, handle);
        CloseHandle(other);
        EXPECT_EQ(status.error, DosAccessDenied) << c.what;
        EXPECT_EQ(status.extended, c.extended) << c.what;
        EXPECT_EQ(ListDirectory(temp.path), "SCHEDULE.BBS") << c.what;
    }
    EXPECT_EQ(ReadFileBytes(temp.At(L"SCHEDULE.BBS")), "old\r\n");
}

// While a new file is written, the old one stays locked for everyone else.
TEST_F(Win32Files, TheFileStaysLockedUntilItIsReplaced)
{
    WriteFileBytes(temp.At(L"SCHEDULE.BBS"), "old\r\n");
    DosHandle writing = NoDosHandle;
    ASSERT_FALSE(DosFailed(DosOpenFile(temp.DosAt("SCHEDULE.BBS"), DosWriteAccess, writing)));
    DosHandle reading = NoDosHandle;
    EXPECT_EQ(DosOpenFile(temp.DosAt("SCHEDULE.BBS"), DosReadAccess, reading).error, DosAccessDenied);
    uint16_t done = 0;
    ASSERT_FALSE(DosFailed(DosWriteFile(writing, "new\r\n", 5, done)));
    ASSERT_FALSE(DosFailed(DosCloseFile(writing)));
    EXPECT_EQ(ReadThrough(temp.DosAt("SCHEDULE.BBS")), "new\r\n");
}

TEST_F(Win32Files, ACreateMakesTheDosFormAndNeverEmptiesAFile)
{
    DosHandle handle = NoDosHandle;
    ASSERT_FALSE(DosFailed(DosCreateFile(temp.DosAt("NEW.BBS"), handle)));
    uint16_t done = 0;
    EXPECT_FALSE(DosFailed(DosWriteFile(handle, "x", 1, done)));
    EXPECT_FALSE(DosFailed(DosCloseFile(handle)));
    EXPECT_EQ(ListDirectory(temp.path), "NEW.BBS");
    EXPECT_EQ(ReadFileBytes(temp.At(L"NEW.BBS")), "x");

    EXPECT_EQ(DosCreateFile(temp.DosAt("NEW.BBS"), handle).error, DosAccessDenied);
    EXPECT_EQ(ReadFileBytes(temp.At(L"NEW.BBS")), "x");
}

TEST_F(Win32Files, ADirectoryIsNoFile)
{
    ASSERT_TRUE(CreateDirectoryW(temp.At(L"SUB").c_str(), nullptr));
    DosHandle handle = NoDosHandle;
    EXPECT_EQ(DosOpenFile(temp.DosAt("SUB"), DosReadAccess, handle).error, DosAccessDenied);
    EXPECT_EQ(DosOpenFile(temp.DosAt("SUB"), DosWriteAccess, handle).error, DosAccessDenied);
}

namespace {

// What Windows tells of a file by name.
BY_HANDLE_FILE_INFORMATION InfoOf(const std::wstring& path)
{
    BY_HANDLE_FILE_INFORMATION info{};
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        GetFileInformationByHandle(file, &info);
        CloseHandle(file);
    }
    return info;
}

uint64_t FileIndexOf(const std::wstring& path)
{
    BY_HANDLE_FILE_INFORMATION info = InfoOf(path);
    return static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
}

}  // namespace

// ReplaceFileW only where the new file keeps everything: a hard-linked
// file is written in place, the same file as before, longer or shorter.
// (Wine keeps no attribute beyond DOS's, which a new file can be given.)
TEST_F(Win32Files, TheReplaceIsTakenOnlyWhereItKeepsEverything)
{
    struct Case {
        const char* what;
        bool linked;
        DWORD attributes;
        std::string content;
        bool sameFile;
    };
    const Case cases[] = {
        {"a plain file", false, FILE_ATTRIBUTE_ARCHIVE, "new, and longer than the old\r\n", false},
        {"a hidden file", false, FILE_ATTRIBUTE_HIDDEN, "new\r\n", false},
        {"a hard-linked file, longer", true, FILE_ATTRIBUTE_ARCHIVE, "new, and longer than the old\r\n", true},
        {"a hard-linked file, shorter", true, FILE_ATTRIBUTE_ARCHIVE, "new\r\n", true},
        {"a system file", false, FILE_ATTRIBUTE_SYSTEM, "new\r\n", false},
    };
    for (const Case& c : cases) {
        WinTempDir dir;
        std::wstring file = dir.At(L"SCHEDULE.BBS");
        WriteFileBytes(file, "old content\r\n");
        if (c.linked) {
            ASSERT_TRUE(CreateHardLinkW(dir.At(L"OTHER.BBS").c_str(), file.c_str(), nullptr)) << c.what;
        }
        ASSERT_TRUE(SetFileAttributesW(file.c_str(), c.attributes)) << c.what;
        uint64_t before = FileIndexOf(file);
        DosHandle handle = NoDosHandle;
        ASSERT_FALSE(DosFailed(DosOpenFile(dir.DosAt("SCHEDULE.BBS"), DosWriteAccess, handle))) << c.what;
        uint16_t done = 0;
        ASSERT_FALSE(DosFailed(DosWriteFile(handle, c.content.data(), static_cast<uint16_t>(c.content.size()), done)));
        ASSERT_FALSE(DosFailed(DosCloseFile(handle))) << c.what;
        EXPECT_EQ(ReadFileBytes(file), c.content) << c.what;
        EXPECT_EQ(FileIndexOf(file) == before, c.sameFile) << c.what;
        EXPECT_EQ(InfoOf(file).dwFileAttributes & c.attributes, c.attributes) << c.what;
        if (c.linked) {
            EXPECT_EQ(ReadFileBytes(dir.At(L"OTHER.BBS")), c.content) << c.what << ": the other name";
            EXPECT_EQ(InfoOf(file).nNumberOfLinks, 2u) << c.what;
        }
        EXPECT_EQ(ListDirectory(dir.path), c.linked ? "OTHER.BBS SCHEDULE.BBS" : "SCHEDULE.BBS") << c.what;
        SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// A file changed, replaced or taken away since it was read is left to the
// other program: the write-back's open or its close answers that the file
// is in use (70), nothing is written and nothing made in its place.
TEST_F(Win32Files, AFileChangedSinceItWasReadIsLeftToTheOtherProgram)
{
    const std::string read = "NAME=My BBS\r\n";
    struct Case {
        const char* what;
        bool linked;  // in place
        std::function<void(const std::wstring&)> change;
        std::string after;  // empty: no file
    };
    auto appended = [&](const std::wstring& file) { WriteFileBytes(file, read + "NEW=LINE\r\n"); };
    auto writtenAt = [](const std::wstring& file) {
        HANDLE from = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        FILETIME written{};
        GetFileTime(from, nullptr, nullptr, &written);
        CloseHandle(from);
        return written;
    };
    auto setWritten = [](const std::wstring& file, FILETIME written) {
        HANDLE to = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                nullptr);
        SetFileTime(to, nullptr, nullptr, &written);
        CloseHandle(to);
    };
    auto rewritten = [&](const std::wstring& file) {
        WriteFileBytes(file, "NAME=My BBX\r\n");
        setWritten(file, FILETIME{0x12345678, 0x01D00000});
    };
    // The same size and last-write time: only the bytes tell.
    auto rewrittenUnseen = [&](const std::wstring& file) {
        FILETIME written = writtenAt(file);
        WriteFileBytes(file, "NAME=My BBX\r\n");
        setWritten(file, written);
    };
    auto replaced = [&](const std::wstring& file) {
        std::wstring made = file + L".new";
        WriteFileBytes(made, read);
        setWritten(made, writtenAt(file));
        ASSERT_TRUE(MoveFileExW(made.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING));
    };
    auto removed = [](const std::wstring& file) { ASSERT_TRUE(DeleteFileW(file.c_str())); };
    const Case cases[] = {
        {"a line appended", false, appended, read + "NEW=LINE\r\n"},
        {"a line appended, in place", true, appended, read + "NEW=LINE\r\n"},
        {"the same size, written later", false, rewritten, "NAME=My BBX\r\n"},
        {"the same size and time, other bytes", false, rewrittenUnseen, "NAME=My BBX\r\n"},
        {"the same size and time, other bytes, in place", true, rewrittenUnseen, "NAME=My BBX\r\n"},
        {"another file of the same size and time", false, replaced, read},
        {"another file, in place", true, replaced, read},
        {"taken away", false, removed, ""},
    };
    for (const Case& c : cases) {
        WinTempDir dir;
        std::wstring file = dir.At(L"SCHEDULE.BBS");
        WriteFileBytes(file, read);
        if (c.linked) {
            ASSERT_TRUE(CreateHardLinkW(dir.At(L"OTHER.BBS").c_str(), file.c_str(), nullptr)) << c.what;
        }
        DosHandle handle = NoDosHandle;
        ASSERT_FALSE(DosFailed(DosOpenFile(dir.DosAt("SCHEDULE.BBS"), DosReadAccess, handle))) << c.what;
        char buffer[64];
        uint16_t done = 0;
        ASSERT_FALSE(DosFailed(DosReadFile(handle, buffer, sizeof buffer, done)));
        ASSERT_FALSE(DosFailed(DosCloseFile(handle)));
        c.change(file);
        // A file of the name read is never made again.
        if (c.after.empty()) {
            EXPECT_EQ(DosCreateFile(dir.DosAt("SCHEDULE.BBS"), handle).extended, DosSharingViolation) << c.what;
        }

        DosStatus status = DosOpenFile(dir.DosAt("SCHEDULE.BBS"), DosWriteAccess, handle);
        if (!DosFailed(status)) {
            std::string tagged = "NAME=My BBS ~VELK\r\n";
            ASSERT_FALSE(DosFailed(DosWriteFile(handle, tagged.data(), static_cast<uint16_t>(tagged.size()), done)));
            status = DosCloseFile(handle);
        }
        EXPECT_EQ(status.error, DosAccessDenied) << c.what;
        EXPECT_EQ(status.extended, DosSharingViolation) << c.what;
        std::string expectedEntries = c.after.empty() ? "" : "SCHEDULE.BBS";
        if (c.linked) {
            expectedEntries = "OTHER.BBS " + expectedEntries;
        }
        EXPECT_EQ(ListDirectory(dir.path), expectedEntries) << c.what;
        if (!c.after.empty()) {
            EXPECT_EQ(ReadFileBytes(file), c.after) << c.what;
        }
    }
}

// A link or an attribute given to the file while it is open for its
// write-back would be undone, or parted from the name, by the replace: the
// last look sees it, nothing is replaced (70), and the change stays.
TEST_F(Win32Files, ALinkOrAttributeGivenDuringTheWriteBackStays)
{
    const std::string old = "NAME=My BBS\r\n";
    struct Case {
        const char* what;
        std::function<bool(const std::wstring&)> change;
        DWORD attributes;  // the file's after, beside the archive bit
        bool linked;
    };
    auto linked = [](const std::wstring& file) {
        return CreateHardLinkW((file.substr(0, file.rfind(L'\\')) + L"\\OTHER.BBS").c_str(), file.c_str(), nullptr) != 0;
    };
    auto attributed = [](DWORD attributes) {
        return [attributes](const std::wstring& file) { return SetFileAttributesW(file.c_str(), attributes) != 0; };
    };
    const Case cases[] = {
        {"a hard link made", linked, 0, true},
        {"made hidden", attributed(FILE_ATTRIBUTE_HIDDEN), FILE_ATTRIBUTE_HIDDEN, false},
        {"made a system file", attributed(FILE_ATTRIBUTE_SYSTEM), FILE_ATTRIBUTE_SYSTEM, false},
    };
    for (const Case& c : cases) {
        WinTempDir dir;
        std::wstring file = dir.At(L"SCHEDULE.BBS");
        WriteFileBytes(file, old);
        DosHandle handle = NoDosHandle;
        ASSERT_FALSE(DosFailed(DosOpenFile(dir.DosAt("SCHEDULE.BBS"), DosWriteAccess, handle))) << c.what;
        uint16_t done = 0;
        ASSERT_FALSE(DosFailed(DosWriteFile(handle, "NEW\r\n", 5, done))) << c.what;
        ASSERT_TRUE(c.change(file)) << c.what << ": " << GetLastError();
        DosStatus status = DosCloseFile(handle);
        EXPECT_EQ(status.error, DosAccessDenied) << c.what;
        EXPECT_EQ(status.extended, DosSharingViolation) << c.what;
        EXPECT_EQ(ReadFileBytes(file), old) << c.what;
        EXPECT_EQ(GetFileAttributesW(file.c_str()) & ~(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL), c.attributes)
            << c.what;
        EXPECT_EQ(ListDirectory(dir.path), c.linked ? "OTHER.BBS SCHEDULE.BBS" : "SCHEDULE.BBS") << c.what;
        SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// A file read and not changed since is written back, both ways; the check
// is made once, by the write-back after the read.
TEST_F(Win32Files, AnUnchangedFileReadBeforeIsWrittenBack)
{
    for (bool linked : {false, true}) {
        WinTempDir dir;
        std::wstring file = dir.At(L"SCHEDULE.BBS");
        WriteFileBytes(file, "NAME=My BBS\r\n");
        if (linked) {
            ASSERT_TRUE(CreateHardLinkW(dir.At(L"OTHER.BBS").c_str(), file.c_str(), nullptr));
        }
        EXPECT_EQ(ReadThroughIn(dir, "SCHEDULE.BBS"), "NAME=My BBS\r\n");
        ASSERT_FALSE(DosFailed(WriteBackIn(dir, "SCHEDULE.BBS", "NAME=My BBS ~VELK\r\n"))) << linked;
        EXPECT_EQ(ReadFileBytes(file), "NAME=My BBS ~VELK\r\n") << linked;
        // Changed since the read, but the read was compared once already.
        ASSERT_FALSE(DosFailed(WriteBackIn(dir, "SCHEDULE.BBS", "again\r\n"))) << linked;
        EXPECT_EQ(ReadFileBytes(file), "again\r\n") << linked;
    }
}
