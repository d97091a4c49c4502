// The left-overs of a cut replace, found by the next run: removed beside a
// file that is there, put back where the cut came between the replace's
// renames and the name holds nothing.
#include "host/write_back_left_overs.h"

#include <vector>

#include "host/host_notices.h"
#include "host/portable/beside_names.h"
#include "host/portable/host_write_back.h"

namespace {

// A left-over that may not be removed hides nothing the run could mend.
bool Refused(DosStatus status)
{
    return status.error == DosAccessDenied;
}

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

}  // namespace

DosStatus RemoveLeftOvers(HostFile& file)
{
    OwnedHostPlace place;
    std::string name;
    if (DosStatus status = HostReplacePlace(file, place, name); DosFailed(status))
        return status;
    for (const std::string& leftOver : {BesideNameOf(name), AsideNameOf(name)}) {
        HostStep removed = HostRemoveLeftOver(*place, leftOver);
        if (removed.kind == HostStepKind::Failed && !Refused(removed.status))
            return removed.status;
        if (removed.kind == HostStepKind::Done)
            TellHostNotice(HostNotice::LeftOverRemoved, {HostPathForWords(file), HostPathForWordsIn(*place, leftOver), ""});
    }
    return DosStatus{};
}

DosStatus UndoCutReplace(const std::string& completedName, bool& putBack)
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
    std::string of = cut != nullptr ? cut->of : "";
    if (cut != nullptr) {
        HostStep moved = HostMoveLeftOver(*place, cut->name, of);
        if (moved.kind == HostStepKind::Failed)
            return moved.status;
        putBack = moved.kind == HostStepKind::Done;
    }
    if (putBack) {
        HostRemoveLeftOver(*place, BesideNameOf(of));
        TellHostNotice(HostNotice::ReplaceUndone, {HostPathForWordsIn(*place, of), HostPathForWordsIn(*place, cut->name), ""});
    }
    for (const LeftOver& leftOver : found) {
        if (putBack && leftOver.of == of)
            continue;
        // A new file alone was never at the name: a cut making of the file,
        // whose next run makes it anew. Whatever else is there belongs to a
        // file that is gone: the operator's.
        bool removed = !leftOver.aside && !HasAside(found, leftOver.of) &&
                       HostRemoveLeftOver(*place, leftOver.name).kind == HostStepKind::Done;
        TellHostNotice(removed ? HostNotice::LeftOverRemoved : HostNotice::LeftOverLeftAlone,
                       {HostPathForWordsIn(*place, leftOver.of), HostPathForWordsIn(*place, leftOver.name), ""});
    }
    return DosStatus{};
}
