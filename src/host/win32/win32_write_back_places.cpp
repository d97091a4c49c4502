// The places of the write-back's own files on Windows: the directory of
// the file (its journal beside the name looked up, the left-overs of a cut
// replace beside the file itself), and the user's state directory,
// "%LOCALAPPDATA%\velktag". Names there are code page 437, as the
// program's own.
#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "host/portable/host_write_back.h"
#include "host/win32/win32_errors.h"
#include "host/win32/win32_links.h"
#include "host/win32/win32_owned.h"
#include "host/win32/win32_paths.h"
#include "host/win32/win32_text.h"
#include "host/win32/win32_write_back.h"

struct HostPlace {
    std::wstring directory;  // without its last "\"
    HostCall call = HostCall::Open;
};

void HostPlaceCloser::operator()(HostPlace* place) const
{
    delete place;
}

namespace {

DWORD LastErrorUnless(BOOL done)
{
    return done ? 0 : GetLastError();
}

std::wstring PathIn(const HostPlace& place, const std::string& name)
{
    return place.directory + L"\\" + WideFromDos(name);
}

DosStatus FailureIn(const HostPlace& place, DWORD error)
{
    return error == 0 ? DosStatus{} : FailureForWin32Error(error, place.call);
}

// The host's words for a Win32 error.
std::string CauseOf(DWORD error)
{
    wchar_t text[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  512, nullptr);
    while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' || text[length - 1] == L'.'))
        --length;
    std::string cause;
    if (length == 0 || !DosFromWide(std::wstring(text, length), cause))
        cause = "Windows error " + std::to_string(error);
    return cause;
}

OwnedHostPlace PlaceAt(const std::wstring& directory, HostCall call)
{
    OwnedHostPlace place(new HostPlace);
    place->directory = directory;
    place->call = call;
    return place;
}

// Whether the handle is a plain file of a disk, no link or directory.
bool IsPlain(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
           !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

// Neither the run's user's nor the system's: whoever else may add a name
// there did not make it a run's journal. An owner that cannot be told
// (a volume without owners) is no other's.
bool MadeByAnother(HANDLE file)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    bool told = GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                                &descriptor) == ERROR_SUCCESS &&
                owner != nullptr && IsValidSid(owner);
    bool another = told && !IsTheRunsOwner(owner) && !IsWellKnownSid(owner, WinLocalSystemSid);
    if (descriptor != nullptr)
        LocalFree(descriptor);
    return another;
}

// At most most bytes of file from its start: 0 or the error.
DWORD ReadUpTo(HANDLE file, size_t most, std::string& bytes)
{
    bytes.assign(most, '\0');
    size_t done = 0;
    DWORD error = 0;
    while (error == 0 && done < bytes.size()) {
        DWORD got = 0;
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        if (!ReadFile(file, &bytes[done], chunk, &got, nullptr))
            error = GetLastError();
        else if (got == 0)
            break;
        done += got;
    }
    bytes.resize(done);
    return error;
}

HostLeftOver LeftOverAfter(const HostPlace& place, DWORD error)
{
    switch (error) {
    case 0:
        return HostLeftOver{};
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return HostLeftOver{HostLeftOverKind::Gone, {}, ""};
    case ERROR_SHARING_VIOLATION:
        return HostLeftOver{HostLeftOverKind::Held, {}, ""};
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return HostLeftOver{HostLeftOverKind::Refused, FailureIn(place, error), CauseOf(error)};
    default:
        return HostLeftOver{HostLeftOverKind::Failed, FailureIn(place, error), CauseOf(error)};
    }
}

// Whether the open entry is the place's own entry of that name, by the
// final paths: Wine opens a Linux link's target even with
// FILE_FLAG_OPEN_REPARSE_POINT, so what was opened may be anywhere.
bool IsTheEntryOf(const HostPlace& place, HANDLE entry, const std::string& name)
{
    OwnedHandle directory(CreateFileW(place.directory.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::wstring where, final;
    if (!directory.Valid() || FinalPathOf(directory.handle, where) != 0 || FinalPathOf(entry, final) != 0)
        return false;
    std::wstring expected = where + L"\\" + WideFromDos(name);
    return CompareStringOrdinal(expected.c_str(), -1, final.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Whether the open entry is name spelt in another case: Wine opens
// another spelling on a Linux directory, which holds both as two entries.
bool IsAnotherSpelling(HANDLE entry, const std::string& name)
{
    std::wstring final, wanted = WideFromDos(name);
    if (FinalPathOf(entry, final) != 0 || final.size() <= wanted.size())
        return false;
    std::wstring spelt = final.substr(final.size() - wanted.size());
    return spelt != wanted && CompareStringOrdinal(spelt.c_str(), -1, wanted.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The owner of an open entry; false where it cannot be told.
bool OwnerOf(HANDLE entry, std::vector<BYTE>& owner)
{
    PSID sid = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(entry, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &sid, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    bool told = sid != nullptr && IsValidSid(sid);
    if (told)
        owner.assign(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid));
    LocalFree(descriptor);
    return told;
}

// Whether the left-over has the owner a run gives its new file: the file
// named like's, or (cut before it was given) the run's own.
bool HasARunsOwner(const HostPlace& place, HANDLE entry, const std::string& like)
{
    if (like.empty())
        return true;
    std::vector<BYTE> owner, model;
    if (!OwnerOf(entry, owner))
        return false;
    if (IsTheRunsOwner(owner.data()))
        return true;
    OwnedHandle file(CreateFileW(PathIn(place, like).c_str(), READ_CONTROL,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.Valid() && OwnerOf(file.handle, model) && EqualSid(owner.data(), model.data());
}

// What a run's new file has: a plain file of a disk, the place's own
// entry of its name, one link and the owner it was given.
bool IsARunsOwn(const HostPlace& place, HANDLE entry, const std::string& name, const std::string& like)
{
    BY_HANDLE_FILE_INFORMATION info;
    return IsPlain(entry) && GetFileInformationByHandle(entry, &info) && info.nNumberOfLinks == 1 &&
           IsTheEntryOf(place, entry, name) && HasARunsOwner(place, entry, like);
}

// A left-over looked at first through a handle that shares everything
// (a link's target under Wine, a file that is a link of one held open
// are told apart so), proven a run's, then opened with no sharing at all,
// which succeeds only while no process holds it open (a run holds its new
// file and its old one from their making to its end).
HostLeftOver TakeLeftOver(HostPlace& place, const std::string& name, const std::string& like, OwnedHandle& held)
{
    const std::wstring path = PathIn(place, name);
    const DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
    BY_HANDLE_FILE_INFORMATION looked{}, taken{};
    {
        OwnedHandle look(CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     flags, nullptr));
        // An entry there that cannot be opened as a file (a Linux socket
        // under Wine) is none a run makes.
        HostLeftOver failed = look.Valid() ? HostLeftOver{} : LeftOverAfter(place, GetLastError());
        if (failed.kind == HostLeftOverKind::Failed)
            return HostLeftOver{HostLeftOverKind::NotItsOwn, {}, ""};
        if (!look.Valid())
            return failed;
        // The run's own spelling only: another's is not there to be taken.
        if (IsAnotherSpelling(look.handle, name))
            return HostLeftOver{HostLeftOverKind::Gone, {}, ""};
        if (!IsARunsOwn(place, look.handle, name, like) || !GetFileInformationByHandle(look.handle, &looked))
            return HostLeftOver{HostLeftOverKind::NotItsOwn, {}, ""};
    }
    held = OwnedHandle(CreateFileW(path.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!held.Valid())
        return LeftOverAfter(place, GetLastError());
    // Still the file looked at: only that is removed or moved.
    if (!GetFileInformationByHandle(held.handle, &taken) ||
        !SameFile(Win32Identity(taken), Win32Identity(looked)))
        return HostLeftOver{HostLeftOverKind::Gone, {}, ""};
    return HostLeftOver{};
}

// What an open entry has that a run's journal, made new as a plain file
// at its name, never has; empty: a run's.
std::string UnlikeARunsJournal(const HostPlace& place, HANDLE entry, const std::string& name)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(entry) != FILE_TYPE_DISK)
        return "a device";
    if (!GetFileInformationByHandle(entry, &info))
        return "no plain file";
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return "a directory";
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return "a link (a reparse point)";
    if (info.nNumberOfLinks != 1)
        return "a file of " + std::to_string(info.nNumberOfLinks) + " links";
    return IsTheEntryOf(place, entry, name) ? "" : "a link to another file";
}

}  // namespace

std::wstring DirectoryOfPath(const std::wstring& path)
{
    return path.substr(0, path.rfind(L'\\'));
}

std::wstring LastPartOf(const std::wstring& path)
{
    return path.substr(path.rfind(L'\\') + 1);
}

std::string Win32PathForWords(const std::wstring& path)
{
    std::wstring shown = path.rfind(L"\\\\?\\", 0) == 0 ? path.substr(4) : path;
    std::string bytes;
    DosFromWide(shown, bytes);
    return bytes;
}

DosStatus HostJournalPlace(HostFile& file, OwnedHostPlace& place, std::string& name)
{
    place = PlaceAt(DirectoryOfPath(file.path), file.failing);
    DosFromWide(LastPartOf(file.path), name);
    return DosStatus{};
}

DosStatus HostReplacePlace(HostFile& file, OwnedHostPlace& place, std::string& name)
{
    place = PlaceAt(DirectoryOfPath(file.targetPath), file.failing);
    DosFromWide(LastPartOf(file.targetPath), name);
    return DosStatus{};
}

DosStatus HostStatePlace(HostFile& file, bool make, OwnedHostPlace& place, std::string& cause)
{
    std::wstring base(MAX_PATH, L'\0');
    DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", base.data(), static_cast<DWORD>(base.size()));
    DWORD error = length == 0 ? ERROR_FILE_NOT_FOUND : length >= base.size() ? ERROR_FILENAME_EXCED_RANGE : 0;
    std::wstring directory = base.substr(0, length) + L"\\velktag";
    if (error == 0 && make && !CreateDirectoryW(directory.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        error = GetLastError();
    DWORD attributes = error == 0 ? GetFileAttributesW(directory.c_str()) : INVALID_FILE_ATTRIBUTES;
    if (error == 0 && attributes == INVALID_FILE_ATTRIBUTES)
        error = GetLastError();
    else if (error == 0 && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        error = ERROR_DIRECTORY;
    place = PlaceAt(directory, file.failing);
    cause = error == 0 ? "" : CauseOf(error);
    return error == 0 ? DosStatus{} : FailureForWin32Error(error, HostCall::Open);
}

DosStatus HostPlaceOfMissing(const std::string& completedName, OwnedHostPlace& place, std::string& lastPart)
{
    std::wstring path;
    Win32Entry entry;
    DosStatus status = Win32LookUp(completedName, true, path, entry);
    if (DosFailed(status))
        return status;
    place = PlaceAt(DirectoryOfPath(path), HostCall::Open);
    lastPart = completedName.substr(completedName.rfind('\\') + 1);
    return DosStatus{};
}

HostMade HostMakeIn(HostPlace& place, const std::string& name, const std::string& bytes)
{
    std::wstring path = PathIn(place, name);
    OwnedHandle made(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
    DWORD error = made.Valid() ? 0 : GetLastError();
    if (error == 0)
        error = WriteAt(made.handle, 0, bytes.data(), bytes.size());
    if (error == 0)
        error = LastErrorUnless(FlushFileBuffers(made.handle));
    bool opened = made.Valid();
    made = OwnedHandle{};
    if (error != 0 && opened)
        DeleteFileW(path.c_str());
    HostMade answer{HostMadeKind::Made, FailureIn(place, error), error == 0 ? "" : CauseOf(error)};
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
        answer.kind = HostMadeKind::AlreadyThere;
    else if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT)
        answer.kind = HostMadeKind::NotWritable;
    else if (error != 0)
        answer.kind = HostMadeKind::Failed;
    return answer;
}

HostFound HostReadIn(HostPlace& place, const std::string& name, size_t most, std::string& bytes)
{
    OwnedHandle file(CreateFileW(PathIn(place, name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    DWORD error = file.Valid() ? 0 : GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return HostFound{HostFoundKind::Missing, {}, "", false};
    // One that may not be read is left as it is; so is what a run never
    // makes there (a link is never followed), said for what it is.
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
        return HostFound{HostFoundKind::Unreadable, {}, CauseOf(error), false};
    std::string unlike = error == 0 ? UnlikeARunsJournal(place, file.handle, name) : "";
    if (!unlike.empty())
        return HostFound{HostFoundKind::NotARunsOwn, {}, unlike, false};
    bool byAnother = error == 0 && MadeByAnother(file.handle);
    LARGE_INTEGER size{};
    if (error == 0 && !GetFileSizeEx(file.handle, &size))
        error = GetLastError();
    // Its length is looked at before a byte is read, and the read stops
    // past the most, in case it grows meanwhile.
    bool tooLarge = error == 0 && static_cast<uint64_t>(size.QuadPart) > most;
    if (error == 0 && !byAnother && !tooLarge)
        error = ReadUpTo(file.handle, static_cast<size_t>(size.QuadPart) + 1, bytes);
    if (error != 0)
        return HostFound{HostFoundKind::Failed, FailureIn(place, error), CauseOf(error), false};
    if (tooLarge || bytes.size() > most) {
        bytes.clear();
        return HostFound{HostFoundKind::TooLarge, {}, std::to_string(size.QuadPart) + " bytes", byAnother};
    }
    return HostFound{HostFoundKind::Read, {}, byAnother ? "owned by another user" : "", byAnother};
}

DosStatus HostRemoveIn(HostPlace& place, const std::string& name, std::string& cause)
{
    DWORD error = LastErrorUnless(DeleteFileW(PathIn(place, name).c_str()));
    cause = error == 0 ? "" : CauseOf(error);
    return FailureIn(place, error);
}

std::string HostPathForWordsIn(HostPlace& place, const std::string& name)
{
    return Win32PathForWords(place.directory) + "\\" + name;
}

DosStatus HostListIn(HostPlace& place, const std::string& marker, std::vector<std::string>& names)
{
    DWORD error = ListDirectory(place.directory + L"\\", [&](const WIN32_FIND_DATAW& item) {
        std::string name;
        if (DosFromWide(item.cFileName, name) && name.find(marker) != std::string::npos)
            names.push_back(name);
    });
    return FailureIn(place, error);
}

HostLeftOver HostRemoveLeftOver(HostPlace& place, const std::string& name, const std::string& like)
{
    OwnedHandle held;
    HostLeftOver taken = TakeLeftOver(place, name, like, held);
    if (taken.kind != HostLeftOverKind::Done)
        return taken;
    // Removed through the handle that proved it a run's.
    FILE_DISPOSITION_INFO gone{TRUE};
    return LeftOverAfter(place, LastErrorUnless(SetFileInformationByHandle(held.handle, FileDispositionInfo, &gone,
                                                                           sizeof gone)));
}

HostLeftOver HostMoveLeftOver(HostPlace& place, const std::string& from, const std::string& to,
                              const std::string& like)
{
    OwnedHandle held;
    HostLeftOver taken = TakeLeftOver(place, from, like, held);
    if (taken.kind != HostLeftOverKind::Done)
        return taken;
    // Renamed through that handle too, never over what is at the name.
    std::wstring target = PathIn(place, to);
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    target.copy(rename->FileName, target.size());
    return LeftOverAfter(place, LastErrorUnless(SetFileInformationByHandle(held.handle, FileRenameInfo, rename,
                                                                           static_cast<DWORD>(buffer.size()))));
}

HostLeftOver HostLookAtLeftOver(HostPlace& place, const std::string& name, const std::string& like)
{
    OwnedHandle held;
    return TakeLeftOver(place, name, like, held);
}
