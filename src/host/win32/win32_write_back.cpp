// The replace way's primitives on Windows: the new file beside the file
// itself (at the end of any links), given its attributes, and put in its
// place by ReplaceFileW, which keeps the old file's ACLs, short name and
// creation time, the old file passing through its backup name.
#include "host/win32/win32_write_back.h"

#include <aclapi.h>

#include "host/portable/beside_names.h"
#include "host/portable/host_write_back.h"
#include "host/win32/win32_errors.h"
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

HostStep NotHere()
{
    return HostStep{HostStepKind::NotHere, {}};
}

HostStep StepFor(const HostFile& file, DWORD error)
{
    return error == 0 ? HostStep{} : HostStep{HostStepKind::Failed, Win32FailureOf(file, error)};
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
    std::wstring name = LastPartOf(path);
    WIN32_FIND_DATAW item;
    OwnedFind listing;
    if (OpenWin32Listing(DirectoryOfPath(path) + L"\\", listing, item) != 0)
        return true;
    bool twin = false;
    do
        twin = name != item.cFileName && SameNameIgnoringCase(name, item.cFileName);
    while (!twin && FindNextFileW(listing.find, &item));
    return twin || GetLastError() != ERROR_NO_MORE_FILES;
}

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

// Under Wine a file is a Linux file, whose mode, group, ACL and extended
// attributes Wine neither shows nor gives a new file: ReplaceFileW's new
// file would lose them, so the file is written in place, which keeps them.
bool UnderWine()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The hidden names beside the file, from its own name in code page 437; a
// name outside it has none, and is written in place.
bool NamesBeside(HostFile& file)
{
    std::string name;
    if (!DosFromWide(LastPartOf(file.targetPath), name))
        return false;
    std::wstring directory = DirectoryOfPath(file.targetPath) + L"\\";
    file.besidePath = directory + WideFromDos(BesideNameOf(name));
    file.asidePath = directory + WideFromDos(AsideNameOf(name));
    return true;
}

const std::wstring& PathOf(const HostFile& file, HostName name)
{
    return name == HostName::File ? file.path : name == HostName::Beside ? file.besidePath : file.asidePath;
}

}  // namespace

bool& Win32ReplacesUnderWine()
{
    static bool replaces = false;
    return replaces;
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

FileIdentity Win32Identity(const BY_HANDLE_FILE_INFORMATION& info)
{
    auto wide = [](DWORD high, DWORD low) { return (uint64_t{high} << 32) | low; };
    return FileIdentity{info.dwVolumeSerialNumber, wide(info.nFileIndexHigh, info.nFileIndexLow),
                        wide(info.nFileSizeHigh, info.nFileSizeLow),
                        static_cast<int64_t>(wide(info.ftLastWriteTime.dwHighDateTime,
                                                  info.ftLastWriteTime.dwLowDateTime)),
                        0};
}

DosStatus NoteWin32File(HostFile& file, const std::wstring& path)
{
    file.path = path;
    DWORD error = LastErrorUnless(GetFileInformationByHandle(file.file.handle, &file.info));
    if (error == 0)
        error = FinalPathOf(file.file.handle, file.targetPath);
    return error == 0 ? DosStatus{} : FailureForWin32Error(error, HostCall::Open);
}

DosStatus Win32FailureOf(const HostFile& file, DWORD error)
{
    return error == 0 ? DosStatus{} : FailureForWin32Error(error, file.failing);
}

DWORD InfoAt(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info)
{
    OwnedHandle entry(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!entry.Valid())
        return GetLastError();
    return LastErrorUnless(GetFileInformationByHandle(entry.handle, &info));
}

DosStatus HostFactsOf(HostFile& file, HostFileFacts& facts)
{
    // ReplaceFileW keeps everything of the file but its content, and works
    // at the file itself, whatever link led there.
    facts.links = file.info.nNumberOfLinks;
    facts.keepsMore = (file.info.dwFileAttributes & ~GivenAttributes) != 0 || HasNamedStream(file.targetPath) ||
                      (UnderWine() && !Win32ReplacesUnderWine());
    facts.nameTwin = HasTwinSpeltOtherwise(file.targetPath);
    return DosStatus{};
}

DosStatus HostNameHolds(HostFile& file, HostName name, HostSlot slot, bool& holds)
{
    holds = false;
    FileIdentity expected = slot == HostSlot::Beside ? file.besideIdentity : Win32Identity(file.info);
    // The name as looked up follows its link, as the open did; the hidden
    // names are the run's own and follow none.
    BY_HANDLE_FILE_INFORMATION now;
    DWORD error = name == HostName::File ? InfoThroughLink(file.path, now) : InfoAt(PathOf(file, name), now);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return DosStatus{};
    if (error != 0)
        return Win32FailureOf(file, error);
    holds = SameFile(Win32Identity(now), expected);
    return DosStatus{};
}

HostStep HostMakeBeside(HostFile& file)
{
    if (!NamesBeside(file))
        return NotHere();
    // ReplaceFileW takes the place of whatever is at its backup name, which
    // the mend before the read left there as no run's.
    BY_HANDLE_FILE_INFORMATION there;
    DWORD looked = InfoAt(file.asidePath, there);
    if (looked != ERROR_FILE_NOT_FOUND && looked != ERROR_PATH_NOT_FOUND)
        return NotHere();
    // Written by this run alone; hidden while it is.
    file.beside = OwnedHandle(CreateFileW(file.besidePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!file.beside.Valid()) {
        // A directory the program may not write, or a left-over in the way
        // that the read could not remove: the content goes in place.
        DWORD error = GetLastError();
        bool refused = error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT || error == ERROR_FILE_EXISTS;
        return refused ? NotHere() : StepFor(file, error);
    }
    file.besideMade = true;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.beside.handle, &info))
        return StepFor(file, GetLastError());
    file.besideIdentity = Win32Identity(info);
    return HostStep{};
}

HostStep HostGiveOwner(HostFile& file)
{
    // ReplaceFileW gives the new file the old one's ACLs; its owner it
    // cannot: a new file of another owner goes in place.
    return SameOwner(file.file.handle, file.beside.handle) ? HostStep{} : NotHere();
}

HostStep HostGiveAttributes(HostFile& file)
{
    // The old file's hidden and system bits, the archive bit as any write
    // sets it; no longer hidden unless the old file was.
    FILE_BASIC_INFO basic{};
    DWORD error = LastErrorUnless(GetFileInformationByHandleEx(file.beside.handle, FileBasicInfo, &basic, sizeof basic));
    basic.FileAttributes = (file.info.dwFileAttributes & GivenAttributes & ~FILE_ATTRIBUTE_NORMAL) |
                           FILE_ATTRIBUTE_ARCHIVE;
    if (error == 0)
        error = LastErrorUnless(SetFileInformationByHandle(file.beside.handle, FileBasicInfo, &basic, sizeof basic));
    return StepFor(file, error);
}

DosStatus HostStillAsGiven(HostFile& file, bool, bool& same)
{
    // What the new file was given of the file as opened: its attributes
    // (the archive bit any write sets aside) and its one link. ReplaceFileW
    // takes the ACLs from the old file as it is then.
    BY_HANDLE_FILE_INFORMATION now;
    same = false;
    if (!GetFileInformationByHandle(file.file.handle, &now))
        return Win32FailureOf(file, GetLastError());
    constexpr DWORD Compared = ~(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL);
    same = now.nNumberOfLinks == file.info.nNumberOfLinks &&
           (now.dwFileAttributes & Compared) == (file.info.dwFileAttributes & Compared);
    return DosStatus{};
}

DosStatus HostDropBeside(HostFile& file)
{
    file.beside = OwnedHandle{};
    bool removed = !file.besideMade || file.besideInPlace || DeleteFileW(file.besidePath.c_str());
    DWORD error = removed ? 0 : GetLastError();
    file.besideMade = false;
    return Win32FailureOf(file, error);
}

HostExchange HostExchangeWithName(HostFile& file)
{
    // ReplaceFileW refuses a new file that is held open. The old file goes
    // to the backup name first, then the new one to the name.
    file.beside = OwnedHandle{};
    if (ReplaceFileW(file.targetPath.c_str(), file.besidePath.c_str(), file.asidePath.c_str(), 0, nullptr, nullptr)) {
        file.besideInPlace = true;
        return HostExchange{};
    }
    DWORD error = GetLastError();
    switch (error) {
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_ACCESS_DENIED:
        return HostExchange{HostExchangeKind::Refused, {}};
    case ERROR_FILE_NOT_FOUND:
        return HostExchange{HostExchangeKind::NameGone, {}};
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
        return HostExchange{HostExchangeKind::HalfWay, Win32FailureOf(file, error)};
    default:
        return HostExchange{HostExchangeKind::Failed, Win32FailureOf(file, error)};
    }
}

DosStatus HostExchangeBack(HostFile& file)
{
    // The old file back over the new one, in one rename: the new file goes.
    if (!MoveFileExW(file.asidePath.c_str(), file.targetPath.c_str(), MOVEFILE_REPLACE_EXISTING))
        return Win32FailureOf(file, GetLastError());
    file.besideInPlace = false;
    file.besideMade = false;
    return DosStatus{};
}

HostStep HostMoveIn(HostFile& file, HostName from, bool replace)
{
    // A file held open without sharing cannot be moved: the new one is
    // let go first, as for the replace.
    if (from == HostName::Beside)
        file.beside = OwnedHandle{};
    if (!MoveFileExW(PathOf(file, from).c_str(), file.targetPath.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        // A name that another program has taken meanwhile keeps its file.
        DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            return HostStep{HostStepKind::Failed, ChangedSinceRead()};
        return StepFor(file, error);
    }
    if (from == HostName::Beside)
        file.besideInPlace = true;
    return HostStep{};
}

DosStatus HostRemoveName(HostFile& file, HostName name)
{
    // The file's own name is never removed.
    if (name == HostName::File)
        return DosAnswer(DosAccessDenied);
    if (!DeleteFileW(PathOf(file, name).c_str()))
        return Win32FailureOf(file, GetLastError());
    return DosStatus{};
}

DosStatus HostSyncDirectory(HostFile&)
{
    // Windows has no sync of a directory: its entries are as durable as
    // the file system makes them on its own.
    return DosStatus{};
}

std::string HostNameForWords(HostFile& file, HostName name)
{
    return Win32PathForWords(LastPartOf(PathOf(file, name)));
}
