// DOS file handles on Windows. Only files on a disk are opened. A file
// opened for writing is written back at its close, by a new file put in its
// place or in place (win32_write_back.h), so a failure at any point leaves
// the old file as it was.
#include "host/dos_files.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "host/portable/handle_table.h"
#include "host/win32/win32_errors.h"
#include "host/win32/win32_links.h"
#include "host/win32/win32_owned.h"
#include "host/win32/win32_paths.h"
#include "host/win32/win32_write_back.h"

namespace {

enum class Use : uint8_t { Reading, Created, WritingBack };

struct OpenedFile {
    bool inUse = false;
    HANDLE file = INVALID_HANDLE_VALUE;  // reading, or a created file written directly
    Use use = Use::Reading;
    bool failed = false;   // a write failed or was short: the close leaves the file as it was
    bool written = false;  // a write, or the cut of a 0-byte write, was asked for
    size_t position = 0;   // in the content kept for the write-back
    std::string readName;  // reading: the completed name its bytes are kept under
    Win32WriteBack writeBack;
};

std::vector<OpenedFile> openFiles;

// The files read, by their completed DOS names, as they were when opened,
// with the bytes read from them: a write-back under that name writes that
// file, with those bytes still in it, or nothing. Not the host path: a
// lookup made again could find another entry.
std::map<std::string, Win32FileAsRead> filesAsRead;


// What a file read answers when its name no longer holds it: in use by
// another program.
DosStatus NoLongerAsRead()
{
    return DosStatus{DosAccessDenied, DosSharingViolation};
}

bool SameFileAs(const Win32FileAsRead& read, const BY_HANDLE_FILE_INFORMATION& info)
{
    return info.dwVolumeSerialNumber == read.volume && info.nFileIndexHigh == read.indexHigh &&
           info.nFileIndexLow == read.indexLow;
}

// Takes a lock on the whole file, shared or exclusive; the handle's owner
// closes it when the lock cannot be had. A device or file system without
// locks is taken as DOS without sharing support: the open goes on unlocked.
DosStatus LockWhole(HANDLE handle, bool exclusive)
{
    OVERLAPPED whole{};
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &whole))
        return DosStatus{};
    DWORD error = GetLastError();
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION)
        return DosStatus{};
    return FailureForWin32Error(error, HostCall::Open);
}

bool IsCharacterDevice(HANDLE handle)
{
    return GetFileType(handle) == FILE_TYPE_CHAR;
}

// Locks a file opened for reading (shared) or created (exclusive) and gives
// it a handle.
DosStatus LockAndRegister(OwnedHandle file, Use use, DosHandle& handle)
{
    DosStatus locked = LockWhole(file.handle, use != Use::Reading);
    if (DosFailed(locked))
        return locked;
    OpenedFile opened;
    opened.file = file.Release();
    opened.use = use;
    handle = Register(openFiles, std::move(opened));
    return DosStatus{};
}

// Only a file on a disk is opened: a device (CON, a printer port) would be
// waited on or never end, and a directory is no file. The type is asked
// of the open file, in case the entry changed since the lookup.
bool IsPlainFile(HANDLE file, BY_HANDLE_FILE_INFORMATION& info)
{
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

DosStatus OpenForReading(const std::string& completedName, const std::wstring& path, const Win32Entry& entry,
                         DosHandle& handle)
{
    if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY)
        return DosAnswer(DosAccessDenied);
    DWORD error = 0;
    OwnedHandle file(OpenUnderLinkRule(path, GENERIC_READ, FILE_SHARE_READ, error));
    if (file.handle == INVALID_HANDLE_VALUE)
        return FailureForWin32Error(error, HostCall::Open);
    BY_HANDLE_FILE_INFORMATION info;
    if (!IsPlainFile(file.handle, info))
        return DosAnswer(DosAccessDenied);
    DosStatus opened = LockAndRegister(std::move(file), Use::Reading, handle);
    if (!DosFailed(opened)) {
        filesAsRead[completedName] = AsRead(info);
        FileOf(openFiles, handle)->readName = completedName;
    }
    return opened;
}

DosStatus OpenForWritingBack(const std::string& completedName, const std::wstring& path, const Win32Entry& entry,
                             DosHandle& handle)
{
    // The read-only attribute is the program's own check: an administrator
    // could open such a file for writing all the same.
    if (entry.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
        return DosAnswer(DosAccessDenied);

    // Opening the file for writing asks Windows whether we may write it and
    // keeps other writers out; reading it keeps its old bytes for an
    // in-place write. Sharing delete lets the replace move it while it
    // stays locked.
    DWORD error = 0;
    OwnedHandle target(
        OpenUnderLinkRule(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, error));
    if (target.handle == INVALID_HANDLE_VALUE)
        return FailureForWin32Error(error, HostCall::Open);
    BY_HANDLE_FILE_INFORMATION info;
    if (!IsPlainFile(target.handle, info) || (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
        return DosAnswer(DosAccessDenied);

    // The file as read is compared once, by this write-back; a name that
    // now holds another file is left alone.
    Win32FileAsRead asRead;
    if (auto found = filesAsRead.find(completedName); found != filesAsRead.end()) {
        asRead = std::move(found->second);
        filesAsRead.erase(found);
    }
    if (asRead.known && !SameFileAs(asRead, info))
        return NoLongerAsRead();
    DosStatus locked = LockWhole(target.handle, true);
    if (DosFailed(locked))
        return locked;
    OpenedFile opened;
    opened.use = Use::WritingBack;
    DosStatus started = StartWin32WriteBack(target.Release(), path, asRead, opened.writeBack);
    if (DosFailed(started))
        return started;
    handle = Register(openFiles, std::move(opened));
    return DosStatus{};
}

// Keeps the bytes for the write-back at the close. No memory for them
// fails the write, as a failing disk would.
DosStatus Keep(OpenedFile& file, const char* buffer, uint16_t count, uint16_t& done)
{
    std::string& content = file.writeBack.content;
    try {
        if (count == 0)
            content.resize(file.position);
        else
            content.replace(file.position, count, buffer, count);
    } catch (const std::bad_alloc&) {
        file.failed = true;
        return DosAnswer(DosOutOfMemory);
    }
    done = count;
    file.position += count;
    return DosStatus{};
}

// Keeps what a read gave with the file read, for its write-back to
// compare. No memory for them fails the read.
DosStatus KeepBytesRead(const OpenedFile& file, const char* buffer, uint16_t done)
{
    auto found = filesAsRead.find(file.readName);
    if (found == filesAsRead.end())
        return DosStatus{};
    try {
        found->second.bytes.append(buffer, done);
    } catch (const std::bad_alloc&) {
        filesAsRead.erase(found);
        return DosAnswer(DosOutOfMemory);
    }
    return DosStatus{};
}

}  // namespace

DosStatus DosOpenFile(const std::string& completedName, DosAccess access, DosHandle& handle)
{
    handle = NoDosHandle;
    std::wstring path;
    Win32Entry entry;
    DosStatus found = Win32LookUp(completedName, false, path, entry);
    // A file read that is gone is never made again in its place.
    bool wasRead = filesAsRead.count(completedName) != 0;
    if (access == DosWriteAccess && wasRead && DosFailed(found) &&
        (found.error == DosFileNotFound || found.error == DosPathNotFound)) {
        filesAsRead.erase(completedName);
        return NoLongerAsRead();
    }
    if (DosFailed(found))
        return found;
    if (access == DosWriteAccess)
        return OpenForWritingBack(completedName, path, entry, handle);
    return OpenForReading(completedName, path, entry, handle);
}

DosStatus DosCreateFile(const std::string& completedName, DosHandle& handle)
{
    handle = NoDosHandle;
    if (filesAsRead.count(completedName))
        return NoLongerAsRead();
    std::wstring path;
    Win32Entry entry;
    DosStatus found = Win32LookUp(completedName, true, path, entry);
    if (DosFailed(found))
        return found;
    // An existing file is never emptied: its content would be lost before
    // anything new is written.
    if (entry.exists)
        return DosAnswer(DosAccessDenied);

    OwnedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            return DosAnswer(DosAccessDenied);
        return FailureForWin32Error(error, HostCall::Create);
    }
    return LockAndRegister(std::move(file), Use::Created, handle);
}

DosStatus DosReadFile(DosHandle handle, char* buffer, uint16_t count, uint16_t& done)
{
    done = 0;
    OpenedFile* file = FileOf(openFiles, handle);
    if (file == nullptr)
        return DosAnswer(DosInvalidHandle);
    if (file->use != Use::Reading)
        return DosAnswer(DosAccessDenied);
    DWORD got = 0;
    if (!ReadFile(file->file, buffer, count, &got, nullptr)) {
        DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF)
            return DosStatus{};
        return FailureForWin32Error(error, HostCall::Read);
    }
    done = static_cast<uint16_t>(got);
    return KeepBytesRead(*file, buffer, done);
}

DosStatus DosWriteFile(DosHandle handle, const char* buffer, uint16_t count, uint16_t& done)
{
    done = 0;
    OpenedFile* file = FileOf(openFiles, handle);
    if (file == nullptr)
        return DosAnswer(DosInvalidHandle);
    if (file->use == Use::Reading)
        return DosAnswer(DosAccessDenied);
    file->written = true;
    if (file->use == Use::WritingBack)
        return Keep(*file, buffer, count, done);

    if (count == 0) {
        if (!SetEndOfFile(file->file)) {
            file->failed = true;
            return FailureForWin32Error(GetLastError(), HostCall::Write);
        }
        return DosStatus{};
    }
    while (done < count) {
        DWORD put = 0;
        if (!WriteFile(file->file, buffer + done, count - done, &put, nullptr)) {
            HostAnswer answer = AnswerForWin32Error(GetLastError(), HostCall::Write);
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
    OpenedFile* found = FileOf(openFiles, handle);
    if (found == nullptr)
        return DosAnswer(DosInvalidHandle);
    // The handle is released before anything can fail, so a failure never
    // leaves it open for a second close.
    OpenedFile file = std::move(*found);
    *found = OpenedFile{};

    if (file.use == Use::WritingBack) {
        // The write that failed was reported; its data must not replace the
        // old content. A handle that was never written leaves the file as
        // it was, as DOS does.
        if (file.failed || !file.written) {
            AbandonWin32WriteBack(file.writeBack);
            return DosStatus{};
        }
        return FinishWin32WriteBack(file.writeBack);
    }
    if (!CloseHandle(file.file))
        return FailureForWin32Error(GetLastError(), HostCall::Finish);
    return DosStatus{};
}

bool DosIsCharacterDevice(DosHandle handle)
{
    // Only files on a disk are opened.
    if (FileOf(openFiles, handle) != nullptr)
        return false;
    const DWORD standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    return handle >= 0 && handle < 3 && IsCharacterDevice(GetStdHandle(standard[handle]));
}
