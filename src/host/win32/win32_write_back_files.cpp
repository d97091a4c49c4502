// The write-back's open files on Windows: the file, written through its
// own handle (it is opened for reading and writing), and a file read,
// opened again to have its old bytes put back; what a write-back holds
// while it works.
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "host/portable/host_write_back.h"
#include "host/win32/win32_errors.h"
#include "host/win32/win32_text.h"
#include "host/win32/win32_write_back.h"

namespace {

DWORD LastErrorUnless(BOOL done)
{
    return done ? 0 : GetLastError();
}

// The handle of a slot: the file itself but for the new file, and for a
// file read whose old bytes go back, the handle opened to write them.
HANDLE HandleOf(const HostFile& file, HostSlot slot)
{
    if (slot == HostSlot::Beside)
        return file.beside.handle;
    return file.writer.Valid() ? file.writer.handle : file.file.handle;
}

// The file opened again by its own path, with access, only when it is the
// file opened first.
DWORD OpenAgain(const HostFile& file, DWORD access, OwnedHandle& opened)
{
    opened = OwnedHandle(CreateFileW(file.targetPath.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION now;
    if (!opened.Valid() || !GetFileInformationByHandle(opened.handle, &now))
        return GetLastError();
    bool same = SameFile(Win32Identity(now), Win32Identity(file.info));
    return same ? 0 : ERROR_SHARING_VIOLATION;
}

// Where a read or a write of a handle starts.
OVERLAPPED At(uint64_t offset)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// One call moves at most this much.
DWORD ChunkOf(size_t count)
{
    return static_cast<DWORD>(std::min<size_t>(count, 1u << 20));
}

DWORD CutAt(HANDLE file, uint64_t length)
{
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !SetEndOfFile(file))
        return GetLastError();
    return 0;
}

// A Ctrl+C or Ctrl+Break while the signals are held, acted on once they go.
std::atomic<bool> endingHeld{false};
std::atomic<DWORD> endingCame{0};

BOOL WINAPI HoldEnding(DWORD event)
{
    if (!endingHeld || (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT))
        return FALSE;
    endingCame = event + 1;
    return TRUE;
}

}  // namespace

DWORD WriteAt(HANDLE file, uint64_t offset, const char* bytes, size_t count)
{
    while (count > 0) {
        OVERLAPPED at = At(offset);
        DWORD done = 0;
        if (!WriteFile(file, bytes, ChunkOf(count), &done, &at))
            return GetLastError();
        if (done == 0)
            return ERROR_DISK_FULL;
        offset += done;
        bytes += done;
        count -= done;
    }
    return 0;
}

DosStatus HostTakeRights(HostFile&)
{
    // A Windows run has one token: it works with its own rights throughout.
    return DosStatus{};
}

void HostGiveBackRights(HostFile&)
{
}

void HostHoldEndingSignals(HostFile&)
{
    endingCame = 0;
    endingHeld = true;
    SetConsoleCtrlHandler(HoldEnding, TRUE);
}

void HostLetEndingSignalsGo(HostFile&)
{
    SetConsoleCtrlHandler(HoldEnding, FALSE);
    endingHeld = false;
    // As the default handler ends a process on Ctrl+C.
    if (endingCame != 0)
        ExitProcess(STATUS_CONTROL_C_EXIT);
}

void HostEndWriteBack(HostFile& file)
{
    file.beside = OwnedHandle{};
    file.writer = OwnedHandle{};
}

DosStatus HostIdentityOf(HostFile& file, HostSlot slot, FileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION now;
    DWORD error = LastErrorUnless(GetFileInformationByHandle(HandleOf(file, slot), &now));
    if (error == 0)
        identity = Win32Identity(now);
    return Win32FailureOf(file, error);
}

DosStatus HostSizeOf(HostFile& file, HostSlot slot, uint64_t& size)
{
    LARGE_INTEGER now{};
    DWORD error = LastErrorUnless(GetFileSizeEx(HandleOf(file, slot), &now));
    size = error == 0 && now.QuadPart > 0 ? static_cast<uint64_t>(now.QuadPart) : 0;
    return Win32FailureOf(file, error);
}

DosStatus HostReadAt(HostFile& file, HostSlot slot, uint64_t offset, char* bytes, size_t count, size_t& got)
{
    OVERLAPPED at = At(offset);
    DWORD done = 0;
    DWORD error = LastErrorUnless(ReadFile(HandleOf(file, slot), bytes, ChunkOf(count), &done, &at));
    got = done;
    return Win32FailureOf(file, error == ERROR_HANDLE_EOF ? 0 : error);
}

DosStatus HostWriteAt(HostFile& file, HostSlot slot, uint64_t offset, const char* bytes, size_t count, size_t& done)
{
    OVERLAPPED at = At(offset);
    DWORD put = 0;
    DWORD error = LastErrorUnless(WriteFile(HandleOf(file, slot), bytes, ChunkOf(count), &put, &at));
    done = put;
    return Win32FailureOf(file, error);
}

DosStatus HostCutAt(HostFile& file, HostSlot slot, uint64_t length)
{
    return Win32FailureOf(file, CutAt(HandleOf(file, slot), length));
}

DosStatus HostSync(HostFile& file, HostSlot slot)
{
    return Win32FailureOf(file, LastErrorUnless(FlushFileBuffers(HandleOf(file, slot))));
}

HostStep HostReserve(HostFile&, HostSlot, uint64_t)
{
    // FileAllocationInfo would reserve, but Wine does not give it: the part
    // beyond the old end is written first instead, as on FAT.
    return HostStep{HostStepKind::NotHere, {}};
}

DosStatus HostFitsSizeLimit(HostFile&, uint64_t)
{
    return DosStatus{};
}

DosStatus HostOpenAnew(HostFile& file, HostSlot, bool writing)
{
    // A file written back is open for writing already. A file read lets
    // others read only, its own handles too: it is closed, and opened
    // again for writing, only while it is still the file opened.
    if (file.failing == HostCall::Finish || !writing || file.writer.Valid())
        return DosStatus{};
    file.file = OwnedHandle{};
    return Win32FailureOf(file, OpenAgain(file, GENERIC_READ | GENERIC_WRITE, file.writer));
}

DosStatus HostCloseSlot(HostFile& file, HostSlot slot)
{
    if (slot == HostSlot::Beside) {
        file.beside = OwnedHandle{};
        file.besideMade = false;
        return DosStatus{};
    }
    if (file.failing == HostCall::Finish || !file.writer.Valid())
        return DosStatus{};
    // The old bytes are back: the file is the file read again.
    file.writer = OwnedHandle{};
    return Win32FailureOf(file, OpenAgain(file, GENERIC_READ, file.file));
}

DosStatus HostReopenToRead(HostFile&)
{
    // Reopened as its old bytes went back (HostCloseSlot).
    return DosStatus{};
}

bool HostPathIsGone(HostPlace&, const std::string& path)
{
    if (GetFileAttributesW(WideFromDos(path).c_str()) != INVALID_FILE_ATTRIBUTES)
        return false;
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

DosStatus HostLockToMend(HostFile&)
{
    // The read's share mode lets nobody else write the file.
    return DosStatus{};
}

std::string HostPathForWords(HostFile& file)
{
    return Win32PathForWords(file.path);
}
