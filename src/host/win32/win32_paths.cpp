// The lookup of completed names on the real drives of Windows: the host's
// own spelling first, the rules for DOS spellings (lookup_rules.h) only
// after it.
#include "host/win32/win32_paths.h"

#include <cwchar>
#include <vector>

#include "host/dos_names.h"
#include "host/portable/dos_rules.h"
#include "host/portable/lookup_rules.h"
#include "host/portable/lookup_walk.h"
#include "host/win32/win32_errors.h"
#include "host/win32/win32_text.h"

namespace {

// A literal path: Windows takes every name in it as it stands.
const std::wstring LiteralPrefix = L"\\\\?\\";


bool IsDirectory(const Win32Entry& entry)
{
    return (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsGoneDirectory(DWORD error)
{
    return error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY;
}

// Whether Windows can hold the name at all: no control character and none
// of <>:"/\|?* (a ":" would name a stream of the file before it).
bool WindowsCanHold(const std::wstring& name)
{
    if (name.empty())
        return false;
    for (wchar_t c : name)
        if (c < 32 || std::wcschr(L"<>:\"/\\|?*", c) != nullptr)
            return false;
    return true;
}

// The attributes of an entry with these, a link looked through: 0 or the
// Win32 error. A link that leads nowhere is missing.
DWORD AttributesAt(const std::wstring& path, DWORD attributes, Win32Entry& entry)
{
    entry = Win32Entry{};
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        BY_HANDLE_FILE_INFORMATION info;
        if (DWORD error = InfoThroughLink(path, info))
            return IsGoneDirectory(error) ? ERROR_FILE_NOT_FOUND : error;
        attributes = info.dwFileAttributes;
    }
    entry = Win32Entry{true, attributes};
    return 0;
}

// The entry as the directory lists it.
DWORD EntryOf(const std::wstring& directory, const WIN32_FIND_DATAW& item, Win32Entry& entry)
{
    return AttributesAt(Win32Join(directory, item.cFileName), item.dwFileAttributes, entry);
}

// Asks Windows for one name in a directory: 0 and the entry as it is
// spelt there, or the Win32 error.
DWORD LookAt(const std::wstring& directory, const std::wstring& name, WIN32_FIND_DATAW& item)
{
    OwnedFind found(FindFirstFileExW(Win32Join(directory, name).c_str(), FindExInfoBasic, &item,
                                     FindExSearchNameMatch, nullptr, 0));
    return found.Valid() ? 0 : GetLastError();
}

// How many entries Windows could have taken for the spelling: names equal,
// ignoring case by its own table, to the spelling or to the one it found.
DWORD CountAlike(const std::wstring& directory, const std::wstring& spelling, const std::wstring& found,
                 size_t& count)
{
    count = 0;
    return ListDirectory(directory, [&](const WIN32_FIND_DATAW& item) {
        if (SameNameIgnoringCase(item.cFileName, spelling) || SameNameIgnoringCase(item.cFileName, found))
            ++count;
    });
}

// One listing of a directory for a part: the candidates of the rules, and
// what Windows lists of each entry offered. A name outside code page 437
// is no candidate.
struct Listing {
    Candidates candidates;
    std::vector<WIN32_FIND_DATAW> offered;
};

size_t OfferCount(const Candidates& candidates)
{
    return (candidates.exact.empty() ? 0 : 1) + candidates.sameNames + candidates.sameCuts;
}

DWORD ListCandidates(const std::wstring& directory, const std::string& part, const std::string& cut,
                     Listing& listing)
{
    return ListDirectory(directory, [&](const WIN32_FIND_DATAW& item) {
        std::string name;
        if (!DosFromWide(item.cFileName, name))
            return;
        size_t before = OfferCount(listing.candidates);
        OfferCandidate(name, part, cut, listing.candidates);
        if (OfferCount(listing.candidates) != before)
            listing.offered.push_back(item);
    });
}

// The listed entry the rules chose.
const WIN32_FIND_DATAW* OfferedEntry(const Listing& listing, const std::string& hostName)
{
    for (const WIN32_FIND_DATAW& item : listing.offered) {
        std::string name;
        if (DosFromWide(item.cFileName, name) && name == hostName)
            return &item;
    }
    return nullptr;
}

PartFound PartFailed(DWORD error, DosStatus& status)
{
    status = FailureForWin32Error(error, HostCall::Open);
    return PartFound::Failed;
}

// What a look at the chosen entry answers.
PartFound FoundFor(DWORD error, DosStatus& status)
{
    if (error == 0)
        return PartFound::Yes;
    if (error == ERROR_FILE_NOT_FOUND)
        return PartFound::Missing;
    if (IsGoneDirectory(error))
        return PartFound::DirectoryGone;
    return PartFailed(error, status);
}

// A directory Windows lets the program pass through but not list: the
// spelling is taken as Windows finds it, as no listing can tell more.
PartFound FindUnlisted(const std::wstring& directory, const std::wstring& spelling, std::wstring& hostName,
                       Win32Entry& entry, DosStatus& status)
{
    std::wstring path = Win32Join(directory, spelling);
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FoundFor(GetLastError(), status);
    hostName = spelling;
    return FoundFor(AttributesAt(path, attributes, entry), status);
}

// What Windows found for the spelling, spelt otherwise (in another case,
// by its short name): that entry, unless the directory holds another that
// Windows could have taken as well (a case-sensitive directory, or Wine
// over a Linux one).
PartFound FindSpeltOtherwise(const std::wstring& directory, const std::wstring& spelling,
                             const WIN32_FIND_DATAW& item, std::wstring& hostName, Win32Entry& entry,
                             DosStatus& status)
{
    size_t alike = 0;
    DWORD error = CountAlike(directory, spelling, item.cFileName, alike);
    if (error != 0)
        return IsGoneDirectory(error) ? PartFound::DirectoryGone : PartFailed(error, status);
    if (alike > 1)
        return PartFound::Ambiguous;
    hostName = item.cFileName;
    return FoundFor(EntryOf(directory, item, entry), status);
}

// The rules over one listing, for a part Windows does not find.
PartFound FindByRules(const std::wstring& directory, const std::string& part, DosRules& rules,
                      std::wstring& hostName, Win32Entry& entry, DosStatus& status)
{
    std::string cut;
    bool dosPart = DosCutOf(part, cut);
    Listing listing;
    DWORD error = ListCandidates(directory, part, dosPart ? cut : std::string(), listing);
    if (IsGoneDirectory(error))
        return PartFound::DirectoryGone;
    if (error != 0)
        return PartFailed(error, status);
    std::string chosen;
    PartFound found = ChooseEntry(listing.candidates, dosPart, cut, rules, chosen);
    hostName = WideFromDos(chosen);
    if (found != PartFound::Yes)
        return found;
    const WIN32_FIND_DATAW* item = OfferedEntry(listing, chosen);
    return item != nullptr ? FoundFor(EntryOf(directory, *item, entry), status) : PartFound::Missing;
}

// Finds the host entry of one part in a directory: as spelt, else by the
// rules over one listing of the directory.
PartFound FindPart(const std::wstring& directory, const std::string& part, DosRules& rules, std::wstring& hostName,
                   Win32Entry& entry, DosStatus& status)
{
    std::wstring spelling = WideFromDos(part);
    if (WindowsCanHold(spelling)) {
        WIN32_FIND_DATAW item;
        DWORD error = LookAt(directory, spelling, item);
        if (error == ERROR_ACCESS_DENIED)
            return FindUnlisted(directory, spelling, hostName, entry, status);
        if (error == 0 && spelling == item.cFileName) {
            hostName = spelling;
            return FoundFor(EntryOf(directory, item, entry), status);
        }
        if (error == 0)
            return FindSpeltOtherwise(directory, spelling, item, hostName, entry, status);
        if (IsGoneDirectory(error))
            return PartFound::DirectoryGone;
        if (error != ERROR_FILE_NOT_FOUND)
            return PartFailed(error, status);
    }
    return FindByRules(directory, part, rules, hostName, entry, status);
}

// The walk's directory parts, by their literal paths.
struct Win32Walk {
    using Directory = std::wstring;
    using Name = std::wstring;
    using Entry = Win32Entry;

    PartFound FindPart(const std::wstring& directory, const std::string& part, DosRules& rules,
                       std::wstring& hostName, Win32Entry& entry, DosStatus& failure) const
    {
        return ::FindPart(directory, part, rules, hostName, entry, failure);
    }
    bool IsDirectory(const Win32Entry& entry) const { return ::IsDirectory(entry); }
    std::wstring Below(const std::wstring& directory, const std::wstring& name) const
    {
        return Win32Join(directory, name);
    }
    bool SpeltSo(const std::wstring&, const std::string&) const { return false; }
    DosStatus NoDirectory(size_t) const { return DosAnswer(DosPathNotFound); }
};

// Walks the directory parts below the root; every part counts in the
// completed DOS name.
DosStatus WalkParts(const std::vector<std::string>& parts, size_t count, DosRules& rules, std::wstring& directory)
{
    bool allSpelt = false;
    return WalkDirectories(Win32Walk{}, parts, count, rules, directory, allSpelt);
}

// The last part, found in its directory.
DosStatus FindLastPart(const std::vector<std::string>& parts, const std::wstring& directory, bool lastMayBeMissing,
                       DosRules& rules, std::wstring& path, Win32Entry& entry)
{
    std::wstring hostName;
    DosStatus failure;
    PartFound found = FindPart(directory, parts.back(), rules, hostName, entry, failure);
    if (found == PartFound::Missing || found == PartFound::Ambiguous)
        entry = Win32Entry{};
    DosStatus answer = AnswerForLastPart(found, lastMayBeMissing, rules, DosAnswer(DosPathNotFound), failure);
    if (!DosFailed(answer))
        path = Win32Join(directory, hostName);
    return answer;
}

// The literal root of the drive of a completed name, and its parts.
DosStatus RootAndParts(const std::string& completedName, std::wstring& root, std::vector<std::string>& parts)
{
    NameParts name;
    DosStatus named = PartsOfCompletedName(completedName, name);
    if (DosFailed(named))
        return named;
    root = LiteralPrefix + WideFromDos(name.root);
    parts = std::move(name.parts);
    return DosStatus{};
}

DosStatus LookAtRoot(const std::wstring& root, std::wstring& path, Win32Entry& entry)
{
    DWORD attributes = GetFileAttributesW(root.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || IsGoneDirectory(error) || error == ERROR_NOT_READY)
            return DosAnswer(DosInvalidDrive);
        return FailureForWin32Error(error, HostCall::Open);
    }
    entry = Win32Entry{true, attributes};
    path = root;
    return DosStatus{};
}

}  // namespace

DWORD OpenWin32Listing(const std::wstring& directory, OwnedFind& listing, WIN32_FIND_DATAW& first)
{
    listing.Reset(FindFirstFileExW(Win32Join(directory, L"*").c_str(), FindExInfoBasic, &first,
                                   FindExSearchNameMatch, nullptr, 0));
    return listing.Valid() ? 0 : GetLastError();
}

std::wstring Win32Join(const std::wstring& directory, const std::wstring& name)
{
    if (!directory.empty() && directory.back() == L'\\')
        return directory + name;
    return directory + L'\\' + name;
}

bool SameNameIgnoringCase(const std::wstring& one, const std::wstring& other)
{
    return !one.empty() && CompareStringOrdinal(one.data(), static_cast<int>(one.size()), other.data(),
                                                static_cast<int>(other.size()), TRUE) == CSTR_EQUAL;
}

uint32_t InfoThroughLink(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info)
{
    OwnedHandle target(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!target.Valid())
        return GetLastError();
    return GetFileInformationByHandle(target.handle, &info) ? 0 : GetLastError();
}

DosStatus Win32LookUp(const std::string& completedName, bool lastMayBeMissing, std::wstring& path,
                      Win32Entry& entry)
{
    entry = Win32Entry{};
    std::wstring root;
    std::vector<std::string> parts;
    DosStatus named = RootAndParts(completedName, root, parts);
    if (DosFailed(named))
        return named;
    if (parts.empty())
        return LookAtRoot(root, path, entry);
    DosRules rules{0, DosAnswer(DosBadName)};
    std::wstring directory = root;
    DosStatus walked = WalkParts(parts, parts.size() - 1, rules, directory);
    if (DosFailed(walked))
        return walked;
    std::wstring found;
    DosStatus status = FindLastPart(parts, directory, lastMayBeMissing, rules, found, entry);
    if (!DosFailed(status))
        path = found;
    return status;
}

DosStatus Win32SearchDirectory(const std::string& completedPattern, std::wstring& directory)
{
    std::wstring root;
    std::vector<std::string> parts;
    DosStatus named = RootAndParts(completedPattern, root, parts);
    if (DosFailed(named))
        return named;
    if (parts.empty())
        return DosAnswer(DosFileNotFound);  // a root alone names no pattern
    std::string pattern = parts.back();
    // DOS finds no path by a name it refuses.
    DosRules rules{0, DosAnswer(DosPathNotFound)};
    std::wstring found = root;
    DosStatus walked = WalkParts(parts, parts.size() - 1, rules, found);
    if (DosFailed(walked))
        return walked;
    if (DosLengthWith(rules.length, pattern) > LongestDosName)
        return rules.refusal;
    directory = found;
    return DosStatus{};
}
