// The write-back of an existing file on Windows. A flushed new file put in
// the old one's place by ReplaceFileW can never tear it, so that way is
// taken wherever the new file keeps everything the old one had; elsewhere
// the file itself is written, in place, which keeps it all by nature.
#include "host/win32/win32_write_back.h"

#include <aclapi.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "host/host_notices.h"

#include "host/win32/win32_errors.h"
#include "host/win32/win32_owned.h"
#include "host/win32/win32_paths.h"
#include "host/win32/win32_text.h"

namespace {

// The attributes a new file can be given; any other (compressed,
// encrypted, sparse, offline, temporary, a reparse point) stays only in
// place.
constexpr DWORD GivenAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

DWORD LastErrorUnless(BOOL done)
{
    return done ? 0 : GetLastError();
}

// The path a handle's file has, in the file system's own spelling: through
// links to the file itself, names in their host case.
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

// Whether the file has a named stream, which a new file would not have.
// A file system without streams has none; one that cannot be asked might.
bool HasNamedStream(const std::wstring& path)
{
    WIN32_FIND_STREAM_DATA stream;
    OwnedFind streams(FindFirstStreamW(path.c_str(), FindStreamInfoStandard, &stream, 0));
    if (!streams.Valid()) {
        switch (GetLastError()) {
        case ERROR_HANDLE_EOF:
        case ERROR_INVALID_PARAMETER:
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
        case ERROR_CALL_NOT_IMPLEMENTED:
            return false;
        default:
            return true;
        }
    }
    bool named = false;
    do
        named = std::wstring(stream.cStreamName) != L"::$DATA";
    while (!named && FindNextStreamW(streams.find, &stream));
    return named;
}

// Whether another entry of the file's directory has its name but for case
// (a case-sensitive directory, or Wine over a Linux one): a rename to the
// name could then reach that entry, and Wine's does. One that cannot be
// told might.
bool HasTwinSpeltOtherwise(const std::wstring& path)
{
    size_t slash = path.rfind(L'\\');
    std::wstring name = path.substr(slash + 1);
    WIN32_FIND_DATAW item;
    OwnedFind listing;
    if (OpenWin32Listing(path.substr(0, slash + 1), listing, item) != 0)
        return true;
    bool twin = false;
    do
        twin = name != item.cFileName && SameNameIgnoringCase(name, item.cFileName);
    while (!twin && FindNextFileW(listing.find, &item));
    return twin || GetLastError() != ERROR_NO_MORE_FILES;
}

// Whether ReplaceFileW would keep everything of the file but its content,
// and put the new one under the file's own name.
}  // namespace

bool HostReplaceKeepsAll(const HostFile& file)
{
    const Win32WriteBack& writeBack = file.writeBack;
    return writeBack.info.nNumberOfLinks == 1 && (writeBack.info.dwFileAttributes & ~GivenAttributes) == 0 &&
           !HasNamedStream(writeBack.targetPath) && !HasTwinSpeltOtherwise(writeBack.targetPath);
}

namespace {

// Whether the two files have the same owner. One that cannot be told is
// taken as another.
bool SameOwner(HANDLE one, HANDLE other)
{
    PSID owners[2] = {nullptr, nullptr};
    PSECURITY_DESCRIPTOR descriptors[2] = {nullptr, nullptr};
    HANDLE files[2] = {one, other};
    bool known = true;
    for (int i = 0; i < 2; ++i)
        known = known && GetSecurityInfo(files[i], SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owners[i], nullptr,
                                         nullptr, nullptr, &descriptors[i]) == ERROR_SUCCESS;
    bool same = known && EqualSid(owners[0], owners[1]);
    for (PSECURITY_DESCRIPTOR descriptor : descriptors)
        if (descriptor != nullptr)
            LocalFree(descriptor);
    return same;
}

bool SameAsRead(const FileAsRead& read, const BY_HANDLE_FILE_INFORMATION& now)
{
    return Win32Identity(now) == read.identity;
}

// Reads up to count bytes from the offset on, fewer at the end of the
// file: 0 or the Win32 error.
DWORD ReadAt(HANDLE file, uint64_t offset, char* bytes, size_t count, size_t& got)
{
    got = 0;
    while (got < count) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + got);
        at.OffsetHigh = static_cast<DWORD>((offset + got) >> 32);
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - got, 1u << 20));
        DWORD done = 0;
        if (!ReadFile(file, bytes + got, chunk, &done, &at)) {
            DWORD error = GetLastError();
            return error == ERROR_HANDLE_EOF ? 0 : error;
        }
        if (done == 0)
            break;
        got += done;
    }
    return 0;
}

// Whether the file still starts with the bytes read: 0 or the Win32 error.
DWORD StartsAsRead(HANDLE file, const std::string& read, bool& same)
{
    std::string now(read.size(), '\0');
    size_t got = 0;
    DWORD error = ReadAt(file, 0, now.data(), now.size(), got);
    same = error == 0 && got == read.size() && now == read;
    return error;
}

// Whether the file is still the one read, unchanged: through the handle,
// its bytes included, and by name, since another program may have put a
// file of its own in its place. A file taken away is changed too. 0 or
// the Win32 error.
DWORD StillAsRead(const Win32WriteBack& writeBack, bool& unchanged)
{
    unchanged = true;
    if (!writeBack.asRead.known)
        return 0;
    BY_HANDLE_FILE_INFORMATION now;
    if (!GetFileInformationByHandle(writeBack.target.handle, &now))
        return GetLastError();
    unchanged = SameAsRead(writeBack.asRead, now);
    if (!unchanged)
        return 0;
    DWORD started = StartsAsRead(writeBack.target.handle, writeBack.asRead.bytes, unchanged);
    if (started != 0 || !unchanged)
        return started;
    DWORD error = InfoThroughLink(writeBack.path, now);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        unchanged = false;
        return 0;
    }
    unchanged = error == 0 && SameAsRead(writeBack.asRead, now);
    return error;
}

}  // namespace

DWORD WriteAt(HANDLE file, uint64_t offset, const char* bytes, size_t count)
{
    while (count > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, 1u << 20));
        DWORD done = 0;
        if (!WriteFile(file, bytes, chunk, &done, &at))
            return GetLastError();
        if (done == 0)
            return ERROR_DISK_FULL;
        offset += done;
        bytes += done;
        count -= done;
    }
    return 0;
}

namespace {

DWORD CutAt(HANDLE file, uint64_t length)
{
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !SetEndOfFile(file))
        return GetLastError();
    return 0;
}

// Reads the whole file from its start: 0 or the Win32 error.
DWORD ReadWholeTarget(HANDLE file, std::string& bytes)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size))
        return GetLastError();
    bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
    size_t got = 0;
    DWORD error = ReadAt(file, 0, bytes.data(), bytes.size(), got);
    bytes.resize(got);
    return error;
}

// Replaces the content of the file by content, old as it was read. 0 or
// the first Win32 error, with the old bytes back.
DWORD WriteOverTarget(HANDLE file, const std::string& old, const std::string& content)
{
    DWORD error = 0;
    if (content.size() > old.size()) {
        error = WriteAt(file, old.size(), content.data() + old.size(), content.size() - old.size());
        if (error != 0) {
            CutAt(file, old.size());
            return error;
        }
    }
    error = WriteAt(file, 0, content.data(), std::min(content.size(), old.size()));
    if (error == 0 && content.size() < old.size())
        error = CutAt(file, content.size());
    if (error == 0)
        error = LastErrorUnless(FlushFileBuffers(file));
    if (error != 0) {
        WriteAt(file, 0, old.data(), old.size());
        CutAt(file, old.size());
        FlushFileBuffers(file);
    }
    return error;
}

// Releases the file and what the write-back holds.
void CloseTarget(Win32WriteBack& writeBack)
{
    writeBack.target = OwnedHandle{};
}

// The in-place write, once the file is found unchanged since it was read.
DosStatus FinishInPlace(Win32WriteBack& writeBack, const std::string& content)
{
    bool unchanged = true;
    DWORD error = StillAsRead(writeBack, unchanged);
    std::string old;
    if (error == 0 && unchanged)
        error = ReadWholeTarget(writeBack.target.handle, old);
    bool written = error == 0 && unchanged;
    if (written)
        error = WriteOverTarget(writeBack.target.handle, old, content);
    // Whether the old bytes went back after a failed write, as far as the
    // file can still be read.
    std::string now;
    bool torn = written && error != 0 && (ReadWholeTarget(writeBack.target.handle, now) != 0 || now != old);
    CloseTarget(writeBack);
    if (error != 0) {
        DosStatus status = FailureForWin32Error(error, HostCall::Finish);
        if (torn)
            status.fileLeft = FileMayBeTorn;
        return status;
    }
    return unchanged ? DosStatus{} : ChangedSinceRead();
}

// The new file beside the target: ".SCHEDULE.BBS.velktag-PID-N". The
// leading dot gives it no DOS form, so the program never sees it, and it
// is hidden while it is written. The process id keeps two runs apart.
HANDLE MakeReplacement(const std::wstring& target, std::wstring& newPath)
{
    size_t slash = target.rfind(L'\\');
    std::wstring prefix = target.substr(0, slash + 1) + L'.' + target.substr(slash + 1) + L".velktag-" +
                          std::to_wstring(GetCurrentProcessId()) + L'-';
    for (int attempt = 0; attempt < 100; ++attempt) {
        newPath = prefix + std::to_wstring(attempt);
        HANDLE file = CreateFileW(newPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

// OldBeside: the new file is in place and the old one stays beside it, by
// the backup name.
enum class Replaced { Done, OldBeside, InPlace, Changed, Failed };

// A new file that cannot be made, or not with the old file's owner: the
// write goes in place.
bool RefusedHere(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}

// Writes the content to the new file, flushed, with the target's
// attributes (no longer hidden unless the target was), and closes it.
DWORD FillNewFile(OwnedHandle file, const std::wstring& newPath, const Win32WriteBack& writeBack,
                  const std::string& content)
{
    DWORD error = WriteAt(file.handle, 0, content.data(), content.size());
    if (error == 0)
        error = LastErrorUnless(FlushFileBuffers(file.handle));
    // Closed before its attributes are set and it replaces the target.
    file = OwnedHandle{};
    DWORD attributes = (writeBack.info.dwFileAttributes & GivenAttributes & ~FILE_ATTRIBUTE_NORMAL) |
                       FILE_ATTRIBUTE_ARCHIVE;
    if (error == 0)
        error = LastErrorUnless(SetFileAttributesW(newPath.c_str(), attributes));
    return error;
}

// Puts the new file in the target's place. The old file goes to a backup
// name first, so a replace that fails halfway can put it back; a replace
// refused with the old file untouched is InPlace. Once the new file is in
// place, a backup that cannot be removed stays and is named: OldBeside.
Replaced PutInPlace(const Win32WriteBack& writeBack, const std::wstring& newPath, std::wstring& backup,
                    DWORD& error)
{
    backup = newPath + L"-old";
    if (ReplaceFileW(writeBack.targetPath.c_str(), newPath.c_str(), backup.c_str(), 0, nullptr, nullptr)) {
        error = LastErrorUnless(DeleteFileW(backup.c_str()));
        return error == 0 ? Replaced::Done : Replaced::OldBeside;
    }
    error = GetLastError();
    switch (error) {
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_ACCESS_DENIED:
        return Replaced::InPlace;
    case ERROR_FILE_NOT_FOUND:
        // Taken away since the last look: nothing is made in its place.
        return Replaced::Changed;
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
        // The old file went to the backup name and the new one stayed: the
        // old one goes back, or failing that the new one takes the name.
        if (!MoveFileExW(backup.c_str(), writeBack.targetPath.c_str(), 0) &&
            MoveFileExW(newPath.c_str(), writeBack.targetPath.c_str(), 0))
            return Replaced::OldBeside;
        break;
    default:
        break;
    }
    return Replaced::Failed;
}

// The new file, kept only when it has the target's owner, filled and put
// in the target's place; closed by the time the answer comes.
Replaced FillAndPutInPlace(const Win32WriteBack& writeBack, const std::string& content, OwnedHandle file,
                           const std::wstring& newPath, std::wstring& backup, DWORD& error)
{
    if (!SameOwner(writeBack.target.handle, file.handle))
        return Replaced::InPlace;
    bool unchanged = true;
    if ((error = FillNewFile(std::move(file), newPath, writeBack, content)) != 0 ||
        (error = StillAsRead(writeBack, unchanged)) != 0)
        return Replaced::Failed;
    return unchanged ? PutInPlace(writeBack, newPath, backup, error) : Replaced::Changed;
}

Replaced ReplaceTarget(const Win32WriteBack& writeBack, const std::string& content, std::wstring& backup,
                       DWORD& error)
{
    std::wstring newPath;
    OwnedHandle file(MakeReplacement(writeBack.targetPath, newPath));
    if (file.handle == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return RefusedHere(error) ? Replaced::InPlace : Replaced::Failed;
    }
    Replaced replaced = FillAndPutInPlace(writeBack, content, std::move(file), newPath, backup, error);
    if (replaced != Replaced::Done && replaced != Replaced::OldBeside)
        DeleteFileW(newPath.c_str());
    return replaced;
}

// The new file is in place, the old one beside it as backup: the failure
// says so, and names the old file. Without memory for the words, the
// failure goes without them.
DosStatus AnswerOldBeside(const std::wstring& backup, DWORD error)
{
    try {
        std::string name;
        if (!DosFromWide(backup.substr(backup.rfind(L'\\') + 1), name))
            name = "a hidden .velktag- file";
        TellHostNotice(HostNotice::OldFileBeside, {"", name, ""});
    } catch (const std::bad_alloc&) {
    }
    DosStatus status = FailureForWin32Error(error, HostCall::Finish);
    status.fileLeft = FileReplaced;
    return status;
}

}  // namespace

FileIdentity Win32Identity(const BY_HANDLE_FILE_INFORMATION& info)
{
    auto wide = [](DWORD high, DWORD low) { return (uint64_t{high} << 32) | low; };
    return FileIdentity{info.dwVolumeSerialNumber, wide(info.nFileIndexHigh, info.nFileIndexLow),
                        wide(info.nFileSizeHigh, info.nFileSizeLow),
                        static_cast<int64_t>(wide(info.ftLastWriteTime.dwHighDateTime,
                                                  info.ftLastWriteTime.dwLowDateTime)),
                        0};
}

DosStatus StartWin32WriteBack(HANDLE target, const std::wstring& path, Win32WriteBack& writeBack)
{
    writeBack = Win32WriteBack{};
    writeBack.target = OwnedHandle(target);
    writeBack.path = path;
    DWORD error = LastErrorUnless(GetFileInformationByHandle(target, &writeBack.info));
    if (error == 0)
        error = FinalPathOf(target, writeBack.targetPath);
    return error == 0 ? DosStatus{} : FailureForWin32Error(error, HostCall::Open);
}

DosStatus HostReplaceFile(HostFile& file, const std::string& content, const FileAsRead& asRead,
                          bool& inPlaceAfterAll)
{
    Win32WriteBack& writeBack = file.writeBack;
    writeBack.asRead = asRead;
    inPlaceAfterAll = false;
    DWORD error = 0;
    std::wstring backup;
    switch (ReplaceTarget(writeBack, content, backup, error)) {
    case Replaced::Done:
        CloseTarget(writeBack);
        return DosStatus{};
    case Replaced::OldBeside:
        CloseTarget(writeBack);
        return AnswerOldBeside(backup, error);
    case Replaced::Changed:
        CloseTarget(writeBack);
        return ChangedSinceRead();
    case Replaced::Failed:
        CloseTarget(writeBack);
        return FailureForWin32Error(error, HostCall::Finish);
    case Replaced::InPlace:
        break;
    }
    inPlaceAfterAll = true;
    return DosStatus{};
}

DosStatus HostWriteInPlace(HostFile& file, const std::string& content, const FileAsRead& asRead)
{
    file.writeBack.asRead = asRead;
    return FinishInPlace(file.writeBack, content);
}
