// The directory search over a host's listing, the same on every host.
#include "host/dos_find.h"

#include <cstring>

#include "host/dos_machine.h"
#include "host/dos_names.h"
#include "host/portable/dos_rules.h"
#include "host/portable/host_listing.h"

namespace {

const uint8_t SearchMark[4] = {'V', 'K', 'F', 'S'};

void PutWord(uint8_t* bytes, uint16_t value)
{
    bytes[0] = static_cast<uint8_t>(value & 0xFF);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

// Ties the area to the search with the id, in its reserved bytes, so that
// a find-next through another area finds nothing instead of moving the
// search on.
void MarkArea(DosFindData& area, uint32_t id)
{
    std::memset(area.reserved, 0, sizeof area.reserved);
    std::memcpy(area.reserved, SearchMark, sizeof SearchMark);
    for (int i = 0; i < 4; ++i)
        area.reserved[sizeof SearchMark + i] = static_cast<uint8_t>(id >> (8 * i));
}

// Whether the area carries the search with the id.
bool AreaCarries(const DosFindData& area, uint32_t id)
{
    if (std::memcmp(area.reserved, SearchMark, sizeof SearchMark) != 0)
        return false;
    uint32_t carried = 0;
    for (int i = 0; i < 4; ++i)
        carried |= static_cast<uint32_t>(area.reserved[sizeof SearchMark + i]) << (8 * i);
    return carried == id;
}

// Fills the entry's part of the area, low byte first; the name is cut at
// 12 characters and NUL-terminated.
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

// The pattern of a completed search: "C:\BBS\MBAG???.COM" → "MBAG???.COM";
// "C:\" → "".
std::string LastPartOf(const std::string& completed)
{
    return completed.substr(completed.rfind('\\') + 1);
}

// The DOS side of a find-first, before any host directory is looked at:
// the pattern read up to its first NUL and completed, and its last part.
// DosOk to go on; otherwise the answer: DosPathNotFound for a pattern the
// completion refuses, DosNoMoreFiles for a root alone and for a search for
// the volume label alone (no host has DOS labels).
DosStatus StartSearch(const std::string& pattern, uint16_t attrib, std::string& completed, std::string& namePattern)
{
    if (DosFailed(PrepareName(pattern.substr(0, pattern.find('\0')), true, completed)))
        return DosAnswer(DosPathNotFound);
    namePattern = LastPartOf(completed);
    if (namePattern.empty())
        return DosAnswer(DosNoMoreFiles);  // a root has no entry of its own to find
    if ((attrib & 0xFF) == AttrVolume)
        return DosAnswer(DosNoMoreFiles);
    return DosStatus{};
}

// A directory or drive that is not there is a path DOS does not find; any
// other failure stays what it is.
DosStatus MissingDirectory(DosStatus error)
{
    switch (error.error) {
    case DosFileNotFound:
    case DosInvalidDrive:
        return DosAnswer(DosPathNotFound);
    default:
        return error;
    }
}

// The search under way. Its id stands in the reserved bytes of the
// transfer area that began it, so a find-next through another area finds
// nothing instead of moving this search on.
struct Search {
    HostListingOwner listing;
    std::string namePattern;  // the last part of the completed pattern
    uint8_t attrib = 0;
    uint32_t id = 0;
};

// The machine's part of the search: the one under way, and the transfer
// area it fills.
struct SearchState {
    Search search;
    uint32_t lastSearchId = 0;
    DosFindData* programArea = nullptr;  // set by DosSetTransferArea
    DosFindData defaultArea{};           // DOS's own, until a program sets one
};

SearchState& Searching()
{
    return MachinePart<SearchState>();
}

// The area DosSetTransferArea made current, or the host's default one.
DosFindData& CurrentTransferArea()
{
    SearchState& state = Searching();
    return state.programArea != nullptr ? *state.programArea : state.defaultArea;
}

// Closes the listing and forgets the search; nothing of it stays held.
void EndSearch()
{
    Searching().search = Search{};
}

// Ends the search, then hands its failure over.
DosStatus EndSearchWith(DosStatus failure)
{
    EndSearch();
    return failure;
}

// Reads on in the host directory's own order to the next entry that
// matches; the end of the listing ends the search.
DosStatus NextMatch()
{
    Search& search = Searching().search;
    for (;;) {
        std::string name;
        DosStatus failure;
        switch (NextListedName(*search.listing, name, failure)) {
        case Listed::Name:
            break;
        case Listed::End:
            EndSearch();
            return DosAnswer(DosNoMoreFiles);
        case Listed::Failed:
            return EndSearchWith(failure);
        }
        std::string dosName = DosFormOf(name);
        if (dosName.empty() || !DosNameMatches(search.namePattern, dosName))
            continue;
        FoundEntry entry;
        switch (LookAtListed(*search.listing, search.attrib, entry, failure)) {
        case Looked::Found:
            if (!SearchSelects(entry.attrib, search.attrib))
                continue;
            FillArea(CurrentTransferArea(), entry, dosName);
            return DosStatus{};
        case Looked::Skipped:
            continue;
        case Looked::Failed:
            return EndSearchWith(failure);
        }
    }
}

// The next match within one turn of the listing.
DosStatus NextMatchInTurn()
{
    Search& search = Searching().search;
    DosStatus answer = NextMatch();
    if (search.listing)
        PauseHostListing(*search.listing);
    return answer;
}

}  // namespace

DosStatus DosFindFirst(const std::string& pattern, uint16_t attrib)
{
    EndSearch();
    std::string completed;
    std::string namePattern;
    if (DosStatus answer = StartSearch(pattern, attrib, completed, namePattern); DosFailed(answer))
        return answer;

    HostListingOwner listing;
    if (DosStatus error = OpenHostListing(completed, listing); DosFailed(error))
        return MissingDirectory(error);
    SearchState& state = Searching();
    state.search = Search{std::move(listing), namePattern, static_cast<uint8_t>(attrib), ++state.lastSearchId};
    MarkArea(CurrentTransferArea(), state.search.id);
    return NextMatchInTurn();
}

DosStatus DosFindNext()
{
    Search& search = Searching().search;
    if (!search.listing || !AreaCarries(CurrentTransferArea(), search.id))
        return DosAnswer(DosNoMoreFiles);
    DosStatus failure;
    if (!ResumeHostListing(*search.listing, failure))
        return EndSearchWith(failure);
    return NextMatchInTurn();
}

void DosSetTransferArea(DosFindData* area)
{
    Searching().programArea = area;
}
