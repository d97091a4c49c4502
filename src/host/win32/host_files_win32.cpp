// The file primitives on Windows. Only files on a disk are opened. A file
// read or written back is noted with its paths, for the write-back's
// primitives (win32_write_back.h).
#include "host/portable/host_files.h"

#include <windows.h>

#include <cstdint>
#include <string>

#include "host/win32/win32_errors.h"
#include "host/win32/win32_links.h"
#include "host/win32/win32_owned.h"
#include "host/win32/win32_paths.h"
#include "host/win32/win32_write_back.h"

void HostFileCloser::operator()(HostFile* file) const
{
    delete file;
}

namespace {

// Only a file on a disk is opened: a device (CON, a printer port) would be
// waited on or never end, and a directory is no file. The type is asked
// of the open file, in case the entry changed since the lookup.
bool IsPlainFile(HANDLE file, BY_HANDLE_FILE_INFORMATION& info)
{
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

DosStatus OpenExisting(const std::string& completedName, DWORD access, DWORD share, OwnedHandle& file,
                       BY_HANDLE_FILE_INFORMATION& info, std::wstring& path)
{
    Win32Entry entry;
    DosStatus found = Win32LookUp(completedName, false, path, entry);
    if (DosFailed(found))
        return found;
    // The read-only attribute is the program's own check for a write: an
    // administrator could open such a file for writing all the same.
    DWORD readOnly = (access & GENERIC_WRITE) ? FILE_ATTRIBUTE_READONLY : 0;
    if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY)
        return WithCause(DosAnswer(DosAccessDenied), CauseNotPlainFile);
    if (entry.attributes & readOnly)
        return WithCause(DosAnswer(DosAccessDenied), CauseReadOnly);
    DWORD error = 0;
    file = OwnedHandle(OpenUnderLinkRule(path, access, share, error));
    if (!file.Valid())
        return FailureForWin32Error(error, HostCall::Open);
    if (!IsPlainFile(file.handle, info))
        return WithCause(DosAnswer(DosAccessDenied), CauseNotPlainFile);
    if (info.dwFileAttributes & readOnly)
        return WithCause(DosAnswer(DosAccessDenied), CauseReadOnly);
    return DosStatus{};
}

}  // namespace

// A file read untouched keeps its access time as Windows keeps it: asking
// for the old one back would take the right to write its attributes.
DosStatus HostOpenToRead(const std::string& completedName, OwnedHostFile& file, FileIdentity& identity, bool)
{
    file.reset(new HostFile);
    BY_HANDLE_FILE_INFORMATION info;
    std::wstring path;
    DosStatus status = OpenExisting(completedName, GENERIC_READ, FILE_SHARE_READ, file->file, info, path);
    if (DosFailed(status))
        return status;
    identity = Win32Identity(info);
    return NoteWin32File(*file, path);
}

DosStatus HostOpenToWriteBack(const std::string& completedName, OwnedHostFile& file, FileIdentity& identity)
{
    // Opening the file for writing asks Windows whether we may write it and
    // keeps other writers out; reading it keeps its old bytes for an
    // in-place write. Sharing delete lets the replace move it while it
    // stays locked.
    file.reset(new HostFile);
    BY_HANDLE_FILE_INFORMATION info;
    std::wstring path;
    DosStatus status = OpenExisting(completedName, GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, file->file, info, path);
    if (DosFailed(status))
        return status;
    identity = Win32Identity(info);
    file->failing = HostCall::Finish;
    return NoteWin32File(*file, path);
}

DosStatus HostPrepareLike(const std::string& completedName, const std::string& modelName, OwnedHostFile& file,
                          FileIdentity& identity)
{
    std::wstring path;
    Win32Entry entry;
    DosStatus found = Win32LookUp(completedName, true, path, entry);
    if (!DosFailed(found) && entry.exists)
        return ChangedSinceRead();
    if (DosFailed(found))
        return found;
    file.reset(new HostFile);
    BY_HANDLE_FILE_INFORMATION info;
    std::wstring modelPath;
    DosStatus status = OpenExisting(modelName, GENERIC_READ, FILE_SHARE_READ, file->file, info, modelPath);
    if (!DosFailed(status))
        status = NoteWin32File(*file, modelPath);
    if (DosFailed(status))
        return status;
    identity = Win32Identity(info);
    // The model is only read; the new file is made beside the name and put there.
    file->failing = HostCall::Finish;
    file->path = path;
    file->targetPath = path;
    return DosStatus{};
}

DosStatus HostCreateFile(const std::string& completedName, OwnedHostFile& file)
{
    std::wstring path;
    Win32Entry entry;
    DosStatus found = Win32LookUp(completedName, true, path, entry);
    if (DosFailed(found))
        return found;
    // An existing file is never emptied: its content would be lost before
    // anything new is written.
    if (entry.exists)
        return DosAnswer(DosAccessDenied);
    file.reset(new HostFile);
    file->failing = HostCall::Write;
    file->file = OwnedHandle(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file->file.Valid())
        return DosStatus{};
    DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
        return DosAnswer(DosAccessDenied);
    return FailureForWin32Error(error, HostCall::Create);
}

DosStatus HostLockFile(HostFile& file, bool exclusive)
{
    OVERLAPPED whole{};
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(file.file.handle, flags, 0, MAXDWORD, MAXDWORD, &whole))
        return DosStatus{};
    DWORD error = GetLastError();
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION)
        return DosStatus{};
    return FailureForWin32Error(error, HostCall::Open);
}

DosStatus HostReadFile(HostFile& file, char* buffer, uint16_t count, uint16_t& done)
{
    // From where the last read ended, by an offset of its own: a read at an
    // offset (the journal's look) moves the handle's own position.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(file.readTo);
    at.OffsetHigh = static_cast<DWORD>(file.readTo >> 32);
    DWORD got = 0;
    BOOL read = ReadFile(file.file.handle, buffer, count, &got, &at);
    done = static_cast<uint16_t>(got);
    file.readTo += got;
    if (read || GetLastError() == ERROR_HANDLE_EOF)
        return DosStatus{};
    return FailureForWin32Error(GetLastError(), HostCall::Read);
}

DosStatus HostCloseFile(OwnedHostFile file)
{
    // A file written back is on the disk by now: its close can lose nothing.
    if (file == nullptr || file->failing == HostCall::Finish || !file->file.Valid())
        return DosStatus{};
    if (!CloseHandle(file->file.Release()))
        return FailureForWin32Error(GetLastError(), HostCall::Finish);
    return DosStatus{};
}

bool HostIsCharacterDevice(int standardHandle)
{
    const DWORD standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    return standardHandle < 3 && GetFileType(GetStdHandle(standard[standardHandle])) == FILE_TYPE_CHAR;
}
