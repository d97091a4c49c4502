// The left-overs of a cut replace, found by the next run: removed beside a
// file that is there, put back where the cut came between the replace's
// renames and the name holds nothing.
#include "host/write_back_left_overs.h"

#include <vector>

#include "host/host_notices.h"
#include "host/portable/beside_names.h"
#include "host/portable/host_write_back.h"

namespace {

// A left-over's name: of which file, and which of the two.
struct LeftOver {
    std::string name;
    std::string of;
    bool aside = false;
};

bool EndsWith(const std::string& name, const std::string& end)
{
    return name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
}

// What a name made by BesideNameOf or AsideNameOf says.
bool ParseLeftOver(const std::string& name, LeftOver& leftOver)
{
    const std::string fresh = BesideNameOf(""), aside = AsideNameOf("");
    leftOver = LeftOver{name, "", EndsWith(name, aside.substr(1))};
    if (name[0] != '.' || !(leftOver.aside || EndsWith(name, fresh.substr(1))))
        return false;
    leftOver.of = name.substr(1, name.size() - fresh.size());
    return !leftOver.of.empty();
}

// The left-overs in the place of the file named so, ignoring case.
DosStatus LeftOversOf(HostPlace& place, const std::string& fileName, std::vector<LeftOver>& found)
{
    std::vector<std::string> names;
    DosStatus status = HostListIn(place, ".velktag-", names);
    for (const std::string& name : names) {
        LeftOver leftOver;
        if (ParseLeftOver(name, leftOver) && SameIgnoringCase(leftOver.of, fileName))
            found.push_back(leftOver);
    }
    return status;
}

// The old file set aside with its new file beside it: a replace cut
// between its renames. Nothing is guessed between two.
const LeftOver* CutBetweenRenames(const std::vector<LeftOver>& found)
{
    const LeftOver* cut = nullptr;
    for (const LeftOver& aside : found) {
        for (const LeftOver& fresh : found) {
            if (!aside.aside || fresh.aside || fresh.of != aside.of)
                continue;
            if (cut != nullptr)
                return nullptr;
            cut = &aside;
        }
    }
    return cut;
}

// Whether an old file of that name is set aside among the left-overs.
bool HasAside(const std::vector<LeftOver>& found, const std::string& of)
{
    for (const LeftOver& leftOver : found)
        if (leftOver.aside && leftOver.of == of)
            return true;
    return false;
}

// The words for what became of a left-over.
Say WordsFor(HostLeftOverKind kind)
{
    switch (kind) {
    case HostLeftOverKind::Held:
        return Say::LeftOverHeld;
    case HostLeftOverKind::NotItsOwn:
        return Say::LeftOverNotItsOwn;
    case HostLeftOverKind::Refused:
    case HostLeftOverKind::Failed:
        return Say::LeftOverNotRemoved;
    default:
        return Say::LeftOverRemoved;
    }
}

// What became of a left-over, said, so that none outlives its run
// unheard of; one not there any more needs no word.
void SayWhatBecameOf(HostPlace& place, const std::string& of, const std::string& name, const HostLeftOver& found)
{
    if (found.kind != HostLeftOverKind::Gone)
        TellHostNotice(WordsFor(found.kind), {HostPathForWordsIn(place, of), HostPathForWordsIn(place, name), found.cause});
}

// A failure other than a refusal hides something the run could not mend.
DosStatus FailureOf(const HostLeftOver& found)
{
    bool failed = found.kind == HostLeftOverKind::Failed && found.status.error != DosAccessDenied;
    return failed ? found.status : DosStatus{};
}

void SayLeftAloneBeside(HostPlace& place, const std::string& of, const std::string& name)
{
    TellHostNotice(Say::LeftOverLeftAlone, {HostPathForWordsIn(place, of), HostPathForWordsIn(place, name), ""});
}

// The left-overs beside a name that holds nothing and was not put back:
// a new file alone is a making's own, cut short, only where this run
// makes the file again; without that it is all there is of the file.
void SayLeftAlone(HostPlace& place, const std::vector<LeftOver>& found, bool made)
{
    for (const LeftOver& leftOver : found) {
        bool alone = !leftOver.aside && !HasAside(found, leftOver.of);
        if (alone && made) {
            SayWhatBecameOf(place, leftOver.of, leftOver.name, HostRemoveLeftOver(place, leftOver.name, ""));
            continue;
        }
        // Only a run's own new file may be all there is of the file.
        HostLeftOver looked = alone ? HostLookAtLeftOver(place, leftOver.name, "") : HostLeftOver{};
        if (alone && looked.kind != HostLeftOverKind::Done)
            SayWhatBecameOf(place, leftOver.of, leftOver.name, looked);
        else if (alone)
            TellHostNotice(Say::NewFileAlone,
                           {HostPathForWordsIn(place, leftOver.of), HostPathForWordsIn(place, leftOver.name), ""});
        else
            SayLeftAloneBeside(place, leftOver.of, leftOver.name);
    }
}

}  // namespace

DosStatus RemoveLeftOvers(HostFile& file)
{
    OwnedHostPlace place;
    std::string name;
    if (DosStatus status = HostReplacePlace(file, place, name); DosFailed(status))
        return status;
    for (const std::string& leftOver : {BesideNameOf(name), AsideNameOf(name)}) {
        HostLeftOver removed = HostRemoveLeftOver(*place, leftOver, name);
        if (DosStatus status = FailureOf(removed); DosFailed(status))
            return status;
        // One that a run still holds is that run's, whose end removes it.
        if (removed.kind != HostLeftOverKind::Held)
            SayWhatBecameOf(*place, name, leftOver, removed);
    }
    return DosStatus{};
}

DosStatus UndoCutReplace(const std::string& completedName, bool made, bool& putBack)
{
    putBack = false;
    OwnedHostPlace place;
    std::string lastPart;
    std::vector<LeftOver> found;
    // Where the directory cannot be had or listed, the open's own answer stands.
    if (DosFailed(HostPlaceOfMissing(completedName, place, lastPart)) ||
        DosFailed(LeftOversOf(*place, lastPart, found)))
        return DosStatus{};
    const LeftOver* cut = CutBetweenRenames(found);
    if (cut == nullptr) {
        SayLeftAlone(*place, found, made);
        return DosStatus{};
    }
    // The old file goes back only where it has the owner its new file
    // was given, as the replace gives it.
    const std::string of = cut->of, fresh = BesideNameOf(of);
    HostLeftOver moved = HostMoveLeftOver(*place, cut->name, of, fresh);
    if (DosStatus status = FailureOf(moved); DosFailed(status))
        return status;
    std::vector<LeftOver> others;
    for (const LeftOver& leftOver : found)
        if (leftOver.of != of)
            others.push_back(leftOver);
    SayLeftAlone(*place, others, made);
    putBack = moved.kind == HostLeftOverKind::Done;
    // Its new file is removed, or said, by the mend of the file reopened.
    if (putBack) {
        TellHostNotice(HostNotice::ReplaceUndone, {HostPathForWordsIn(*place, of), HostPathForWordsIn(*place, cut->name), ""});
        return DosStatus{};
    }
    // Held by a run still under way, both are its; otherwise both are the
    // operator's, the old file said to be no run's where it is not.
    if (moved.kind == HostLeftOverKind::Held) {
        SayWhatBecameOf(*place, of, cut->name, moved);
        SayWhatBecameOf(*place, of, fresh, moved);
        return DosStatus{};
    }
    if (moved.kind == HostLeftOverKind::NotItsOwn)
        SayWhatBecameOf(*place, of, cut->name, moved);
    else
        SayLeftAloneBeside(*place, of, cut->name);
    SayLeftAloneBeside(*place, of, fresh);
    return DosStatus{};
}
