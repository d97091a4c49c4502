// DOS file handles on Windows. As on the other hosts, a file opened for
// writing is written as a new hidden file beside it, which the close puts in
// its place (ReplaceFileW), so a failure at any point leaves the old file as
// it was.
#include "host/dos_files.h"

#include <windows.h>

#include <string>
#include <vector>

#include "host/win32/win32_errors.h"
#include "host/win32/win32_paths.h"

namespace {

struct OpenedFile {
    bool inUse = false;
    HANDLE file = INVALID_HANDLE_VALUE;    // what reads and writes go to
    HANDLE target = INVALID_HANDLE_VALUE;  // the file to replace, locked while the new file is written
    DosAccess access = DosReadAccess;
    bool replacing = false;  // file is a new file that the close puts in the target's place
    bool failed = false;     // a write failed or was short: the close discards the new file
    bool written = false;    // a write, or the cut of a 0-byte write, was asked for
    bool characterDevice = false;
    DWORD targetAttributes = 0;
    std::wstring targetPath;  // the final path of the target, links resolved
    std::wstring newPath;
};

// Handles 0 to 4 are DOS's standard devices; files get the numbers after.
constexpr DosHandle FirstFileHandle = 5;

// The attributes a replacement takes over from the file it replaces.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::vector<OpenedFile> openFiles;

DosStatus Status(uint16_t error)
{
    return DosStatus{error, error};
}

OpenedFile* FileOf(DosHandle handle)
{
    if (handle < FirstFileHandle)
        return nullptr;
    size_t slot = static_cast<size_t>(handle - FirstFileHandle);
    if (slot >= openFiles.size() || !openFiles[slot].inUse)
        return nullptr;
    return &openFiles[slot];
}

DosHandle Register(const OpenedFile& file)
{
    size_t slot = 0;
    while (slot < openFiles.size() && openFiles[slot].inUse)
        ++slot;
    if (slot == openFiles.size())
        openFiles.emplace_back();
    openFiles[slot] = file;
    openFiles[slot].inUse = true;
    return static_cast<DosHandle>(slot) + FirstFileHandle;
}

// Takes a lock on the whole file, shared or exclusive, closing the handle
// when it cannot be had. A device or file system without locks is taken as
// DOS without sharing support: the open goes on unlocked.
DosStatus LockOrClose(HANDLE handle, bool exclusive, bool characterDevice)
{
    OVERLAPPED whole{};
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &whole))
        return DosStatus{};
    DWORD error = GetLastError();
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION)
        return DosStatus{};
    CloseHandle(handle);
    return FailureForWin32Error(error, HostCall::Open, characterDevice);
}

bool IsCharacterDevice(HANDLE handle)
{
    return GetFileType(handle) == FILE_TYPE_CHAR;
}

// Locks a file opened in place, shared for reading and exclusive for
// writing, and gives it a handle.
DosStatus LockAndRegister(HANDLE file, DosAccess access, DosHandle& handle)
{
    bool characterDevice = IsCharacterDevice(file);
    DosStatus locked = LockOrClose(file, access == DosWriteAccess, characterDevice);
    if (DosFailed(locked))
        return locked;
    OpenedFile opened;
    opened.file = file;
    opened.access = access;
    opened.characterDevice = characterDevice;
    handle = Register(opened);
    return DosStatus{};
}

DosStatus OpenForReading(const std::wstring& path, const Win32Entry& entry, DosHandle& handle)
{
    if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY)
        return Status(DosAccessDenied);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FailureForWin32Error(GetLastError(), HostCall::Open);
    return LockAndRegister(file, DosReadAccess, handle);
}

// The path a handle's file has on its volume, in the file system's own
// spelling: through links to the file itself, names in their host case.
DWORD FinalPathOf(HANDLE handle, std::wstring& path)
{
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return GetLastError();
        if (length < final.size()) {
            final.resize(length);
            path = final;
            return 0;
        }
        final.resize(length);
    }
}

// Creates the new file beside the target: ".SCHEDULE.BBS.velktag-PID-N".
// The leading dot gives it no DOS form, so the program never sees it, and
// it is hidden while it is written. The process id keeps two runs apart.
HANDLE CreateNewFile(const std::wstring& target, std::wstring& newPath)
{
    size_t slash = target.rfind(L'\\');
    std::wstring prefix = target.substr(0, slash + 1) + L'.' + target.substr(slash + 1) + L".velktag-" +
                          std::to_wstring(GetCurrentProcessId()) + L'-';
    for (int attempt = 0; attempt < 100; ++attempt) {
        newPath = prefix + std::to_wstring(attempt);
        HANDLE file = CreateFileW(newPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN,
                                  nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

DosStatus OpenForReplacing(const std::wstring& path, const Win32Entry& entry, DosHandle& handle)
{
    // The read-only attribute is the program's own check: an administrator
    // could open such a file for writing all the same.
    if (entry.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
        return Status(DosAccessDenied);

    // Opening the target for writing asks Windows whether we may write it and
    // keeps other writers out; the target itself is never written. Sharing
    // delete lets the replace move it while it stays locked.
    HANDLE target = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (target == INVALID_HANDLE_VALUE)
        return FailureForWin32Error(GetLastError(), HostCall::Open);
    // Only a file on a disk is replaced, never a device.
    if (GetFileType(target) != FILE_TYPE_DISK) {
        CloseHandle(target);
        return Status(DosAccessDenied);
    }
    DosStatus locked = LockOrClose(target, true, false);
    if (DosFailed(locked))
        return locked;

    OpenedFile opened;
    DWORD error = FinalPathOf(target, opened.targetPath);
    if (error != 0) {
        CloseHandle(target);
        return FailureForWin32Error(error, HostCall::Open);
    }
    HANDLE file = CreateNewFile(opened.targetPath, opened.newPath);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        CloseHandle(target);
        return FailureForWin32Error(error, HostCall::Create);
    }
    opened.file = file;
    opened.target = target;
    opened.access = DosWriteAccess;
    opened.replacing = true;
    opened.targetAttributes = entry.attributes;
    handle = Register(opened);
    return DosStatus{};
}

void RemoveNewFile(const std::wstring& newPath)
{
    // One that cannot be removed has no DOS form and troubles nothing.
    DeleteFileW(newPath.c_str());
}

// The new file takes the target's attributes (the archive bit set, as a
// write sets it), so it is no longer hidden unless the target was.
DWORD TakeTargetAttributes(const OpenedFile& file)
{
    DWORD attributes = (file.targetAttributes & KeptAttributes) | FILE_ATTRIBUTE_ARCHIVE;
    return SetFileAttributesW(file.newPath.c_str(), attributes) ? 0 : GetLastError();
}

// Puts the new file in the target's place. The old file is moved to a
// backup name first, so a replace that fails halfway can put it back; on
// any failure the target stays as it was.
DWORD ReplaceTarget(const OpenedFile& file)
{
    std::wstring backup = file.newPath + L"-old";
    if (ReplaceFileW(file.targetPath.c_str(), file.newPath.c_str(), backup.c_str(), 0, nullptr, nullptr)) {
        DeleteFileW(backup.c_str());
        return 0;
    }
    DWORD error = GetLastError();
    // The old file went to the backup name and the new one stayed where it was.
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
        MoveFileExW(backup.c_str(), file.targetPath.c_str(), 0);
    return error;
}

DosStatus FinishReplacement(const OpenedFile& file)
{
    if (file.failed || !file.written) {
        // The write that failed was reported; its data must not replace the
        // old file. A handle that was never written leaves the file as it
        // was, as DOS does.
        CloseHandle(file.file);
        RemoveNewFile(file.newPath);
        CloseHandle(file.target);
        return DosStatus{};
    }

    DWORD error = FlushFileBuffers(file.file) ? 0 : GetLastError();
    if (!CloseHandle(file.file) && error == 0)
        error = GetLastError();
    if (error == 0)
        error = TakeTargetAttributes(file);
    if (error == 0)
        error = ReplaceTarget(file);
    if (error != 0)
        RemoveNewFile(file.newPath);
    CloseHandle(file.target);
    return error == 0 ? DosStatus{} : FailureForWin32Error(error, HostCall::Finish);
}

}  // namespace

DosStatus DosOpenFile(const std::string& completedName, DosAccess access, DosHandle& handle)
{
    handle = NoDosHandle;
    std::wstring path;
    Win32Entry entry;
    DosStatus found = Win32LookUp(completedName, false, path, entry);
    if (DosFailed(found))
        return found;
    if (access == DosWriteAccess)
        return OpenForReplacing(path, entry, handle);
    return OpenForReading(path, entry, handle);
}

DosStatus DosCreateFile(const std::string& completedName, DosHandle& handle)
{
    handle = NoDosHandle;
    std::wstring path;
    Win32Entry entry;
    DosStatus found = Win32LookUp(completedName, true, path, entry);
    if (DosFailed(found))
        return found;
    // An existing file is never emptied: its content would be lost before
    // anything new is written.
    if (entry.exists)
        return Status(DosAccessDenied);

    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            return Status(DosAccessDenied);
        return FailureForWin32Error(error, HostCall::Create);
    }
    return LockAndRegister(file, DosWriteAccess, handle);
}

DosStatus DosReadFile(DosHandle handle, char* buffer, uint16_t count, uint16_t& done)
{
    done = 0;
    OpenedFile* file = FileOf(handle);
    if (file == nullptr)
        return Status(DosInvalidHandle);
    if (file->access != DosReadAccess)
        return Status(DosAccessDenied);
    DWORD got = 0;
    if (!ReadFile(file->file, buffer, count, &got, nullptr)) {
        DWORD error = GetLastError();
        // The writing end of a pipe has gone: the end of the data.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF)
            return DosStatus{};
        return FailureForWin32Error(error, HostCall::Read, file->characterDevice);
    }
    done = static_cast<uint16_t>(got);
    return DosStatus{};
}

DosStatus DosWriteFile(DosHandle handle, const char* buffer, uint16_t count, uint16_t& done)
{
    done = 0;
    OpenedFile* file = FileOf(handle);
    if (file == nullptr)
        return Status(DosInvalidHandle);
    if (file->access != DosWriteAccess)
        return Status(DosAccessDenied);
    file->written = true;

    if (count == 0) {
        if (!SetEndOfFile(file->file)) {
            file->failed = true;
            return FailureForWin32Error(GetLastError(), HostCall::Write, file->characterDevice);
        }
        return DosStatus{};
    }

    while (done < count) {
        DWORD put = 0;
        if (!WriteFile(file->file, buffer + done, count - done, &put, nullptr)) {
            HostAnswer answer = AnswerForWin32Error(GetLastError(), HostCall::Write, file->characterDevice);
            if (!answer.shortWrite) {
                file->failed = true;
                return ReportHostFailure(answer);
            }
            break;
        }
        if (put == 0)
            break;
        done = static_cast<uint16_t>(done + put);
    }
    // A full disk is reported as DOS reports it, by the count.
    if (done < count)
        file->failed = true;
    return DosStatus{};
}

DosStatus DosCloseFile(DosHandle handle)
{
    OpenedFile* found = FileOf(handle);
    if (found == nullptr)
        return Status(DosInvalidHandle);
    // The handle is released before anything can fail, so a failure never
    // leaves it open for a second close.
    OpenedFile file = *found;
    *found = OpenedFile{};

    if (file.replacing)
        return FinishReplacement(file);
    if (!CloseHandle(file.file))
        return FailureForWin32Error(GetLastError(), HostCall::Finish, file.characterDevice);
    return DosStatus{};
}

bool DosIsCharacterDevice(DosHandle handle)
{
    if (const OpenedFile* file = FileOf(handle))
        return file->characterDevice;
    const DWORD standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    return handle >= 0 && handle < 3 && IsCharacterDevice(GetStdHandle(standard[handle]));
}
