#include "host/win32/win32_links.h"

#include <aclapi.h>

#include <vector>

#include "host/win32/win32_owned.h"

namespace {

// The entry at the name itself, a link not followed; for its attributes,
// reparse tag and owner only, so it takes no share of the file's data.
// Where the owner may not be read, the attributes still can.
HANDLE OpenEntryItself(const std::wstring& path)
{
    HANDLE entry = INVALID_HANDLE_VALUE;
    for (DWORD access : {DWORD(FILE_READ_ATTRIBUTES | READ_CONTROL), DWORD(FILE_READ_ATTRIBUTES)}) {
        entry = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (entry != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED)
            break;
    }
    return entry;
}

// A token's SID of the given kind (TokenUser or TokenOwner), copied out.
bool TokenSid(HANDLE token, TOKEN_INFORMATION_CLASS kind, std::vector<BYTE>& sid)
{
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<BYTE> info(size);
    if (size == 0 || !GetTokenInformation(token, kind, info.data(), size, &size))
        return false;
    PSID found = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid
                                   : reinterpret_cast<TOKEN_OWNER*>(info.data())->Owner;
    sid.assign(static_cast<BYTE*>(found), static_cast<BYTE*>(found) + GetLengthSid(found));
    return true;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& one, const BY_HANDLE_FILE_INFORMATION& other)
{
    return one.dwVolumeSerialNumber == other.dwVolumeSerialNumber && one.nFileIndexHigh == other.nFileIndexHigh &&
           one.nFileIndexLow == other.nFileIndexLow;
}

// What the entry is and whether it may be opened through: 0 or the error.
DWORD LookAtEntry(HANDLE entry, BY_HANDLE_FILE_INFORMATION& info, bool& link, bool& allowed)
{
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandle(entry, &info) ||
        !GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &tag, sizeof tag))
        return GetLastError();
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        GetSecurityInfo(entry, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor);
    link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag.ReparseTag);
    allowed = MayOpenThrough(tag.FileAttributes, tag.ReparseTag, owner);
    if (descriptor != nullptr)
        LocalFree(descriptor);
    return 0;
}

// Whether what the open gave is what was looked at: the file itself, or
// for a link the same link still at the name.
bool StillTheEntry(const std::wstring& path, HANDLE file, bool link, const BY_HANDLE_FILE_INFORMATION& before)
{
    BY_HANDLE_FILE_INFORMATION opened;
    if (!link)
        return GetFileInformationByHandle(file, &opened) && SameFile(opened, before);
    OwnedHandle again(OpenEntryItself(path));
    BY_HANDLE_FILE_INFORMATION now;
    return again.Valid() && GetFileInformationByHandle(again.handle, &now) && SameFile(now, before);
}

}  // namespace

bool IsTheRunsOwner(PSID owner)
{
    OwnedHandle token;
    if (owner == nullptr || !IsValidSid(owner) || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token.handle))
        return false;
    bool own = false;
    for (TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
        std::vector<BYTE> sid;
        own = own || (TokenSid(token.handle, kind, sid) && EqualSid(owner, sid.data()));
    }
    return own;
}

bool MayOpenThrough(DWORD attributes, DWORD reparseTag, PSID owner)
{
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !IsReparseTagNameSurrogate(reparseTag))
        return true;
    return IsTheRunsOwner(owner);
}

HANDLE OpenUnderLinkRule(const std::wstring& path, DWORD access, DWORD share, DWORD& error)
{
    error = 0;
    BY_HANDLE_FILE_INFORMATION before;
    bool link = false;
    bool allowed = false;
    bool looked = false;
    {
        OwnedHandle entry(OpenEntryItself(path));
        if (!entry.Valid()) {
            error = GetLastError();
            return INVALID_HANDLE_VALUE;
        }
        // An entry that cannot be asked (a device, a pipe) is no link; the
        // caller refuses anything but a file on a disk.
        looked = LookAtEntry(entry.handle, before, link, allowed) == 0;
    }
    if (looked && !allowed) {
        error = ERROR_ACCESS_DENIED;
        return INVALID_HANDLE_VALUE;
    }
    OwnedHandle file(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        error = GetLastError();
        return INVALID_HANDLE_VALUE;
    }
    if (looked && !StillTheEntry(path, file.handle, link, before)) {
        error = ERROR_SHARING_VIOLATION;
        return INVALID_HANDLE_VALUE;
    }
    return file.Release();
}
