// The disk transfer area and the directory search over a host directory.
#include "host/dos_find.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "host/dos_chars.h"
#include "host/dos_clock.h"
#include "host/dos_names.h"
#include "host/posix/host_errors.h"
#include "host/posix/host_paths.h"
#include "host/posix/posix_calls.h"

namespace {

// The search under way. Its id stands in the reserved bytes of the
// transfer area that began it, so a find-next through another area finds
// nothing instead of moving this search on.
struct Search {
    DIR* listing = nullptr;
    std::string hostDirectory;
    std::string namePattern;  // the last part of the completed pattern
    uint8_t attrib = 0;
    uint32_t id = 0;
};

// What one matching directory entry gives the transfer area.
struct FoundEntry {
    uint8_t attrib = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t size = 0;
};

enum class Looked { Found, Skipped, Failed };

// Until a program sets its own, DOS uses an area of its own too.
DosFindData defaultArea{};
DosFindData* transferArea = &defaultArea;
Search search;
uint32_t lastSearchId = 0;

const uint8_t SearchMark[4] = {'V', 'K', 'F', 'S'};

constexpr uint8_t ExcludingAttributes = AttrHidden | AttrSystem | AttrDirectory;
constexpr int EarliestYear = 1980;
constexpr int LatestYear = 2107;  // seven bits of years from 1980

void MarkArea(DosFindData& area, uint32_t id)
{
    std::memset(area.reserved, 0, sizeof area.reserved);
    std::memcpy(area.reserved, SearchMark, sizeof SearchMark);
    for (int i = 0; i < 4; ++i)
        area.reserved[sizeof SearchMark + i] = static_cast<uint8_t>(id >> (8 * i));
}

bool AreaCarries(const DosFindData& area, uint32_t id)
{
    if (std::memcmp(area.reserved, SearchMark, sizeof SearchMark) != 0)
        return false;
    uint32_t carried = 0;
    for (int i = 0; i < 4; ++i)
        carried |= static_cast<uint32_t>(area.reserved[sizeof SearchMark + i]) << (8 * i);
    return carried == id;
}

// Closes the listing and forgets the search; nothing of it stays held.
void EndSearch()
{
    if (search.listing != nullptr)
        SysCloseDirectory(search.listing);
    search = Search{};
}

// The DOS attribute byte of a host entry by its type and mode.
uint8_t AttributesOf(const char* hostName, mode_t mode)
{
    uint8_t attrib = AttrSystem;  // fifos, sockets and devices are no files for DOS
    if (S_ISDIR(mode))
        attrib = AttrDirectory;
    else if (S_ISREG(mode))
        attrib = AttrArchive;
    if (hostName[0] == '.')
        attrib |= AttrHidden;
    if ((mode & 0222) == 0)
        attrib |= AttrReadOnly;
    return attrib;
}

// Hidden, system and directory entries only when the search asks for them;
// read-only and archive entries always.
bool Selected(uint8_t entryAttrib, uint8_t searchAttrib)
{
    return (entryAttrib & ExcludingAttributes & ~searchAttrib) == 0;
}

// The attribute a directory entry surely has by its type alone, or false
// when only a stat can tell (a link, or a file system that does not say).
bool AttributeByType(unsigned char type, uint8_t& attrib)
{
    switch (type) {
    case DT_REG:
        attrib = AttrArchive;
        return true;
    case DT_DIR:
        attrib = AttrDirectory;
        return true;
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK:
        attrib = AttrSystem;
        return true;
    default:
        return false;
    }
}

// The last-write time in local time as DOS packs it, within what the packed
// form holds.
void PackTimestamp(std::time_t written, uint16_t& date, uint16_t& time)
{
    std::tm local{};
    bool brokenDown = localtime_r(&written, &local) != nullptr;
    int year = brokenDown ? local.tm_year + 1900 : (written > 0 ? LatestYear + 1 : EarliestYear - 1);
    if (year < EarliestYear) {
        local = std::tm{};
        local.tm_mday = 1;
        year = EarliestYear;
    } else if (year > LatestYear) {
        local = std::tm{};
        local.tm_mon = 11;
        local.tm_mday = 31;
        local.tm_hour = 23;
        local.tm_min = 59;
        local.tm_sec = 58;
        year = LatestYear;
    }
    int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
    date = static_cast<uint16_t>((year - EarliestYear) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    time = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | seconds / 2);
}

// Files larger than 32 bits show the largest size DOS can give.
uint32_t DosSizeOf(const struct stat& info)
{
    if (!S_ISREG(info.st_mode) || info.st_size < 0)
        return 0;
    if (static_cast<unsigned long long>(info.st_size) > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(info.st_size);
}

// Decides on an entry whose DOS form matched, with a stat only when its
// type does not already rule it out. A device failure of the stat is
// Failed with the answer; an entry that vanished or whose link leads
// nowhere is Skipped.
Looked LookAtEntry(const dirent& item, FoundEntry& entry, HostAnswer& failure)
{
    uint8_t attrib = 0;
    if (AttributeByType(item.d_type, attrib) && !Selected(attrib, search.attrib))
        return Looked::Skipped;

    struct stat info;
    std::string path = HostJoin(search.hostDirectory, item.d_name);
    if (int error = SysStat(path, info)) {
        failure = AnswerForErrno(error, HostCall::Read);
        return failure.critical ? Looked::Failed : Looked::Skipped;
    }
    entry.attrib = AttributesOf(item.d_name, info.st_mode);
    if (!Selected(entry.attrib, search.attrib))
        return Looked::Skipped;
    PackTimestamp(info.st_mtime, entry.date, entry.time);
    entry.size = DosSizeOf(info);
    return Looked::Found;
}

void PutWord(uint8_t* bytes, uint16_t value)
{
    bytes[0] = static_cast<uint8_t>(value & 0xFF);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

void FillArea(DosFindData& area, const FoundEntry& entry, const std::string& dosName)
{
    area.attrib = entry.attrib;
    PutWord(area.time, entry.time);
    PutWord(area.date, entry.date);
    PutWord(area.size, static_cast<uint16_t>(entry.size & 0xFFFF));
    PutWord(area.size + 2, static_cast<uint16_t>(entry.size >> 16));
    std::memset(area.name, 0, sizeof area.name);
    std::memcpy(area.name, dosName.data(), dosName.size() < 12 ? dosName.size() : 12);
}

// Ends the search, then hands a failure over: a device failure goes to the
// critical error handler, which may throw, so nothing may be held by then.
uint16_t FailSearch(const HostAnswer& failure)
{
    EndSearch();
    return ReportHostFailure(failure).error;
}

// A listing that cannot be read on has not ended: a device failure goes to
// the critical error handler, any other is access denied, whatever errno
// says, as the read of a file is.
HostAnswer ListingUnreadable(int error)
{
    HostAnswer answer = AnswerForErrno(error, HostCall::Read);
    if (!answer.critical)
        answer.status = DosStatus{DosAccessDenied, DosAccessDenied};
    return answer;
}

// Reads on in the host directory's own order to the next entry that
// matches; the end of the listing ends the search.
uint16_t NextMatch()
{
    for (;;) {
        const dirent* item = nullptr;
        if (int error = SysReadDirectory(search.listing, item))
            return FailSearch(ListingUnreadable(error));
        if (item == nullptr) {
            EndSearch();
            return DosNoMoreFiles;
        }
        std::string dosName = DosFormOf(item->d_name);
        if (dosName.empty() || !DosNameMatches(search.namePattern, dosName))
            continue;
        FoundEntry entry;
        HostAnswer failure;
        switch (LookAtEntry(*item, entry, failure)) {
        case Looked::Found:
            FillArea(*transferArea, entry, dosName);
            return DosOk;
        case Looked::Skipped:
            continue;
        case Looked::Failed:
            return FailSearch(failure);
        }
    }
}

// A directory or drive that is not there is a path DOS does not find; any
// other failure stays what it is.
uint16_t MissingDirectory(uint16_t error)
{
    switch (error) {
    case DosFileNotFound:
    case DosInvalidDrive:
        return DosPathNotFound;
    default:
        return error;
    }
}

// "C:\BBS\MBAG???.COM" → "MBAG???.COM"; "C:\" → "".
std::string LastPartOf(const std::string& completed)
{
    return completed.substr(completed.rfind('\\') + 1);
}

// The 11 characters DOS compares: the name's 8 and the extension's 3, each
// blank-padded, letters upper-cased; with expandStars a "*" becomes "?"
// for the rest of its part. What stands past 8 or 3 characters is not
// compared, and the extension begins after the first dot.
void FillFields(const std::string& text, bool expandStars, char (&fields)[11])
{
    std::memset(fields, ' ', sizeof fields);
    size_t dot = text.find('.');
    std::string parts[2] = {text.substr(0, dot), dot == std::string::npos ? "" : text.substr(dot + 1)};
    const size_t starts[2] = {0, 8};
    const size_t widths[2] = {8, 3};
    for (int p = 0; p < 2; ++p) {
        for (size_t i = 0; i < widths[p] && i < parts[p].size(); ++i) {
            char c = parts[p][i];
            if (expandStars && c == '*') {
                std::memset(fields + starts[p] + i, '?', widths[p] - i);
                break;
            }
            fields[starts[p] + i] = DosUpperCase(c);
        }
    }
}

}  // namespace

void DosSetTransferArea(DosFindData* area)
{
    transferArea = area != nullptr ? area : &defaultArea;
}

uint16_t DosFindFirst(const std::string& pattern, uint16_t attrib)
{
    EndSearch();
    std::string completed;
    if (PrepareName(pattern.substr(0, pattern.find('\0')), true, completed) != 0)
        return DosPathNotFound;
    std::string namePattern = LastPartOf(completed);
    if (namePattern.empty())
        return DosNoMoreFiles;  // a root has no entry of its own to find
    // No volume label exists on the host, and a search for one alone finds nothing.
    if ((attrib & 0xFF) == AttrVolume)
        return DosNoMoreFiles;

    std::string hostDirectory;
    DosStatus found = HostSearchDirectory(completed, hostDirectory);
    if (DosFailed(found))
        return MissingDirectory(found.error);
    DIR* listing = nullptr;
    if (int error = SysOpenDirectory(hostDirectory, listing))
        return MissingDirectory(FailureForErrno(error, HostCall::Open).error);

    // Local time as the zone is now, not as it was at the first search.
    DosTakeTimeZone();
    search = Search{listing, hostDirectory, namePattern, static_cast<uint8_t>(attrib), ++lastSearchId};
    MarkArea(*transferArea, search.id);
    return NextMatch();
}

uint16_t DosFindNext()
{
    if (search.listing == nullptr || !AreaCarries(*transferArea, search.id))
        return DosNoMoreFiles;
    return NextMatch();
}

bool DosNameMatches(const std::string& pattern, const std::string& name)
{
    char wanted[11];
    char given[11];
    FillFields(pattern, true, wanted);
    FillFields(name, false, given);
    for (size_t i = 0; i < sizeof wanted; ++i)
        if (wanted[i] != '?' && wanted[i] != given[i])
            return false;
    return true;
}
