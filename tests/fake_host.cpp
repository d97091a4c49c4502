// The fake host's primitives, over FakeDisk.
#include "fake_host.h"

#include <algorithm>

#include "host/host_notices.h"
#include "host/portable/beside_names.h"
#include "host/portable/host_write_back.h"

// Carries out the host's file primitives on directories held in memory, so a test can fail a call,
// cut the run at it or let another program step in. A HostFile pairs the opened inode with the new
// one made beside it, while a HostPlace points at one directory of the disk. Most primitives pass
// through Fails, which counts the call and applies the test's plan, and then read or change the
// inodes and names. What they change stays in the FakeDisk after a cut. Calls that are given
// neither a file nor a place reach the disk through theDisk, so a FakeHostOn must be alive for
// them.
struct HostFile {
    FakeDisk* disk = nullptr;
    std::string name;
    FakeFile file;
    bool writingBack = false;
    FakeFile beside;
    bool besideInPlace = false;
    int metadata = 0;  // the file's as opened, which the new file is given
};

// The held mark sits on the inode, not on this handle, so it has to be cleared here or a later
// look at the name would still answer Held. The inode itself lives on as long as a directory names
// it.
void HostFileCloser::operator()(HostFile* file) const
{
    if (file->file)
        file->file->held = false;
    delete file;
}

// Borrows both pointers from a FakeDisk, which must outlive it; closing a place touches neither.
struct HostPlace {
    FakeDisk* disk = nullptr;
    FakeDirectory* directory = nullptr;
};

void HostPlaceCloser::operator()(HostPlace* place) const
{
    delete place;
}

namespace {

FakeDisk* theDisk = nullptr;

// Keeps the kind alone, in the order told; paths and cause are dropped. It runs only while theDisk
// is set.
void KeepNotice(Say notice, const HostNoticeFields&)
{
    theDisk->notices.push_back(notice);
}

// Counts the call, cuts the run where planned, and answers whether it is
// the one to fail.
bool Fails(FakeDisk& disk, const char* call)
{
    // A race planned after a call runs at the start of the next counted call, when the first has
    // already done its work. The flag is cleared before the race runs, so that a primitive called
    // from within it does not start it again.
    if (disk.racing) {
        disk.racing = false;
        disk.race(disk);
    }
    // The count is raised only below, hence the + 1: with raceWhen 2, the second call of that name
    // arms the race.
    disk.racing = disk.raceAfter == call && disk.counts[call] + 1 == disk.raceWhen;
    disk.calls.push_back(call);
    int count = ++disk.counts[call];
    // cutAt numbers the calls of all names together, from 1, and the call that is cut is already
    // in the list. A primitive that asks here before it acts leaves the disk unchanged by the cut
    // call.
    if (static_cast<int>(disk.calls.size()) == disk.cutAt)
        throw FakeCut{};
    // Failures are planned by each name's own count, also from 1: a list of 1 and 3 under
    // "HostSync" fails its first and third call and lets the second through.
    auto planned = disk.failing.find(call);
    return planned != disk.failing.end() &&
           std::find(planned->second.begin(), planned->second.end(), count) != planned->second.end();
}

DosStatus Answer(FakeDisk& disk, const char* call)
{
    return Fails(disk, call) ? disk.failure : DosStatus{};
}

HostStep StepAnswer(FakeDisk& disk, const char* call)
{
    return Fails(disk, call) ? HostStep{HostStepKind::Failed, disk.failure} : HostStep{};
}

// The answer refers either to the file's own name or to spelt, so the caller's string must live as
// long as the answer is used. Only the Windows kind has an aside name of its own; elsewhere Aside
// is spelt like Beside.
const std::string& NameOf(const HostFile& file, HostName name, std::string& spelt)
{
    if (name == HostName::File)
        return file.name;
    bool aside = name == HostName::Aside && file.disk->kind == FakeKind::Windows;
    spelt = aside ? AsideNameOf(file.name) : BesideNameOf(file.name);
    return spelt;
}

// The beside slot is null until HostMakeBeside has filled it, and the primitives that read or
// write a slot do not check for that.
FakeFile& SlotOf(HostFile& file, HostSlot slot)
{
    return slot == HostSlot::Beside ? file.beside : file.file;
}

// Looks with find, since indexing would add an empty entry for a missing name.
FakeFile At(const FakeDirectory& directory, const std::string& name)
{
    auto found = directory.find(name);
    return found == directory.end() ? nullptr : found->second;
}

// Moves the file at from to to; false where from holds nothing.
bool Move(FakeDirectory& directory, const std::string& from, const std::string& to)
{
    FakeFile moved = At(directory, from);
    if (!moved)
        return false;
    // The inode is kept in moved before its name goes, and whatever stood at the target loses that
    // name. Handles to a displaced inode still reach it.
    directory.erase(from);
    directory[to] = moved;
    return true;
}

// Number, size and stamp come from the inode, so a rename leaves the identity as it was, while a
// write changes it even where the size stays the same.
FileIdentity IdentityOf(const FakeFile& file)
{
    return FileIdentity{1, file->number, file->bytes.size(), file->written, 0};
}

// The clock goes up with each write, so two writes never share a stamp.
void Written(FakeDisk& disk, FakeFile& file)
{
    file->written = ++disk.clock;
}

OwnedHostPlace PlaceOf(FakeDisk& disk, FakeDirectory& directory)
{
    OwnedHostPlace place(new HostPlace);
    place->disk = &disk;
    place->directory = &directory;
    return place;
}

// Only the directory of the files follows besideWritable; the state directory can be written even
// when the other cannot. The two are told apart by address.
bool Writable(const HostPlace& place)
{
    return place.directory == &place.disk->state || place.disk->besideWritable;
}

}  // namespace

// The notice handler is given no disk, which is why the disk is kept in a global. One such object
// can be in force at a time, and the disk must outlive it.
FakeHostOn::FakeHostOn(FakeDisk& disk)
{
    theDisk = &disk;
    SetHostNoticeHandler(KeepNotice);
}

FakeHostOn::~FakeHostOn()
{
    // The handler goes first, because KeepNotice uses theDisk without a check.
    SetHostNoticeHandler(nullptr);
    theDisk = nullptr;
}

// Opening is not a counted call: it neither shifts the numbers of cutAt nor fails by plan. For a
// missing name, file and identity stay as they were.
DosStatus FakeOpen(FakeDisk& disk, const std::string& name, bool writingBack, OwnedHostFile& file,
                   FileIdentity& identity)
{
    FakeFile found = At(disk.names, name);
    if (!found)
        return DosAnswer(DosFileNotFound);
    file.reset(new HostFile{&disk, name, found, writingBack, nullptr, false, found->metadata});
    // Set after the reset, which closes any handle that file held before: were that one on the
    // same inode, its closer would clear the mark again.
    found->held = true;
    identity = IdentityOf(found);
    return DosStatus{};
}

// Clears the marks on inodes that a directory still names, so that what a cut run left behind no
// longer counts as held.
void LetGoOfAll(FakeDisk& disk)
{
    for (FakeDirectory* directory : {&disk.names, &disk.state})
        for (auto& [name, file] : *directory)
            file->held = false;
}

// Puts a new inode under the name instead of writing into the old one. A handle opened earlier
// keeps the old inode, and HostNameHolds then answers false for it.
void FakePut(FakeDisk& disk, const std::string& name, const std::string& bytes)
{
    disk.names[name] = std::make_shared<FakeInode>(FakeInode{bytes, disk.nextNumber++, ++disk.clock, false});
}

// A missing file reads as "(none)", which keeps it apart from an empty one.
std::string FakeBytesAt(const FakeDirectory& directory, const std::string& name)
{
    FakeFile file = At(directory, name);
    return file ? file->bytes : "(none)";
}

DosStatus HostFactsOf(HostFile& file, HostFileFacts& facts)
{
    facts.links = file.disk->links;
    return Answer(*file.disk, "HostFactsOf");
}

DosStatus HostLookAtRights(HostFile& file, bool, HostRightsLook& look)
{
    look = HostRightsLook{};
    return Answer(*file.disk, "HostLookAtRights");
}

DosStatus HostTakeRights(HostFile& file)
{
    return Answer(*file.disk, "HostTakeRights");
}

// Not counted, like the two signal calls below, so no cut, race or planned failure falls here.
void HostGiveBackRights(HostFile&)
{
}

void HostHoldEndingSignals(HostFile&)
{
}

void HostLetEndingSignalsGo(HostFile&)
{
}

// Lets go of the handle only; a name that still stands beside the file stays in the directory,
// unlike with HostDropBeside.
void HostEndWriteBack(HostFile& file)
{
    file.beside = nullptr;
}

DosStatus HostNameHolds(HostFile& file, HostName name, HostSlot slot, bool& holds)
{
    std::string spelt;
    FakeFile there = At(file.disk->names, NameOf(file, name, spelt));
    // Compares inodes, not bytes: another file with equal content does not count, and neither does
    // a missing name.
    holds = there && there == SlotOf(file, slot);
    return Answer(*file.disk, "HostNameHolds");
}

DosStatus HostIdentityOf(HostFile& file, HostSlot slot, FileIdentity& identity)
{
    identity = IdentityOf(SlotOf(file, slot));
    return Answer(*file.disk, "HostIdentityOf");
}

DosStatus HostSizeOf(HostFile& file, HostSlot slot, uint64_t& size)
{
    size = SlotOf(file, slot)->bytes.size();
    return Answer(*file.disk, "HostSizeOf");
}

DosStatus HostReadAt(HostFile& file, HostSlot slot, uint64_t offset, char* bytes, size_t count, size_t& got)
{
    const std::string& held = SlotOf(file, slot)->bytes;
    // Reading at or past the end gives 0 bytes, and the check also keeps copy from throwing for an
    // offset beyond the end. With 10 bytes held, asking for 4 at offset 8 gives 2.
    got = offset < held.size() ? held.copy(bytes, count, offset) : 0;
    return Answer(*file.disk, "HostReadAt");
}

DosStatus HostWriteAt(HostFile& file, HostSlot slot, uint64_t offset, const char* bytes, size_t count, size_t& done)
{
    // Zeroed before the call can fail, so a failed write reports nothing done. A write is whole or
    // absent, never short.
    done = 0;
    if (DosStatus status = Answer(*file.disk, "HostWriteAt"); DosFailed(status))
        return status;
    FakeFile& held = SlotOf(file, slot);
    // The string must reach the end of the write first, since replace throws for an offset past
    // its end. Writing 2 bytes at 5 into a file of 3 makes it 7 long, with zeros at 3 and 4.
    if (held->bytes.size() < offset + count)
        held->bytes.resize(offset + count, '\0');
    held->bytes.replace(offset, count, bytes, count);
    Written(*file.disk, held);
    done = count;
    return DosStatus{};
}

DosStatus HostCutAt(HostFile& file, HostSlot slot, uint64_t length)
{
    if (DosStatus status = Answer(*file.disk, "HostCutAt"); DosFailed(status))
        return status;
    // Works both ways: a length beyond the end makes the file longer, filled with zeros.
    SlotOf(file, slot)->bytes.resize(length, '\0');
    Written(*file.disk, SlotOf(file, slot));
    return DosStatus{};
}

DosStatus HostSync(HostFile& file, HostSlot)
{
    return Answer(*file.disk, "HostSync");
}

HostStep HostReserve(HostFile& file, HostSlot, uint64_t)
{
    HostStep step = StepAnswer(*file.disk, "HostReserve");
    // A planned failure goes before the disk's lack of reserving, so NotHere is answered only when
    // the call itself went through.
    return step.kind == HostStepKind::Done && !file.disk->reserves ? HostStep{HostStepKind::NotHere, {}} : step;
}

DosStatus HostFitsSizeLimit(HostFile& file, uint64_t)
{
    return Answer(*file.disk, "HostFitsSizeLimit");
}

DosStatus HostOpenAnew(HostFile& file, HostSlot, bool)
{
    return Answer(*file.disk, "HostOpenAnew");
}

DosStatus HostCloseSlot(HostFile& file, HostSlot slot)
{
    // Only the beside slot is really let go, and this happens even when the call is planned to
    // fail. Closing the file's own slot is merely counted.
    if (slot == HostSlot::Beside && file.beside) {
        file.beside->held = false;
        file.beside = nullptr;
    }
    return Answer(*file.disk, "HostCloseSlot");
}

DosStatus HostReopenToRead(HostFile& file)
{
    return Answer(*file.disk, "HostReopenToRead");
}

HostStep HostMakeBeside(HostFile& file)
{
    if (HostStep step = StepAnswer(*file.disk, "HostMakeBeside"); step.kind != HostStepKind::Done)
        return step;
    std::string spelt;
    const std::string& name = NameOf(file, HostName::Beside, spelt);
    // A beside name already taken, as by a left-over of an earlier run, answers NotHere and leaves
    // that file untouched.
    if (!file.disk->besideWritable || At(file.disk->names, name))
        return HostStep{HostStepKind::NotHere, {}};
    FakePut(*file.disk, name, "");
    file.beside = At(file.disk->names, name);
    file.beside->held = true;
    return HostStep{};
}

HostStep HostGiveOwner(HostFile& file)
{
    return StepAnswer(*file.disk, "HostGiveOwner");
}

HostStep HostGiveAttributes(HostFile& file)
{
    return StepAnswer(*file.disk, "HostGiveAttributes");
}

DosStatus HostStillAsGiven(HostFile& file, bool, bool& same)
{
    DosStatus status = Answer(*file.disk, "HostStillAsGiven");
    // Compares with the value noted at opening, so a change made by a race since then shows as not
    // the same.
    same = file.file->metadata == file.metadata;
    return status;
}

DosStatus HostDropBeside(HostFile& file)
{
    std::string spelt;
    const std::string& name = NameOf(file, HostName::Beside, spelt);
    // The name is removed only while it still holds the inode made here. After an exchange on the
    // Posix kind it holds the file's old content, which must not be erased as if it were the new
    // one.
    bool ours = file.beside && !file.besideInPlace && At(file.disk->names, name) == file.beside;
    if (ours && Fails(*file.disk, "HostDropBeside")) {
        // A failed removal leaves the name in the directory but clears the mark, so a later look
        // finds a left-over that nobody holds.
        file.beside->held = false;
        file.beside = nullptr;
        return file.disk->failure;
    }
    if (ours)
        file.disk->names.erase(name);
    file.beside = nullptr;
    return DosStatus{};
}

// On the Posix kind the two names swap inodes in one step. On the Windows kind there are two
// renames, name to aside and then beside to name, and the second is counted under its own name so
// that a cut or failure can fall between them. HalfWay then means that the name is empty, the old
// content is at aside and the new one still at beside.
HostExchange HostExchangeWithName(HostFile& file)
{
    FakeDisk& disk = *file.disk;
    if (Fails(disk, "HostExchangeWithName"))
        return HostExchange{HostExchangeKind::Failed, disk.failure};
    std::string beside, aside;
    NameOf(file, HostName::Beside, beside);
    NameOf(file, HostName::Aside, aside);
    // Checked before the swap, because indexing a missing name would create an empty entry.
    if (!At(disk.names, file.name))
        return HostExchange{HostExchangeKind::NameGone, {}};
    if (disk.kind == FakeKind::Posix && !disk.exchanges)
        return HostExchange{HostExchangeKind::NoExchangeHere, {}};
    if (disk.kind == FakeKind::Posix) {
        std::swap(disk.names[file.name], disk.names[beside]);
    } else {
        Move(disk.names, file.name, aside);
        // ReplaceFileW's second rename: a cut, or its failure, falls here.
        if (Fails(disk, "ReplaceFileW's second rename"))
            return HostExchange{HostExchangeKind::HalfWay, disk.failure};
        Move(disk.names, beside, file.name);
    }
    file.besideInPlace = true;
    return HostExchange{};
}

DosStatus HostExchangeBack(HostFile& file)
{
    FakeDisk& disk = *file.disk;
    if (DosStatus status = Answer(disk, "HostExchangeBack"); DosFailed(status))
        return status;
    std::string beside, aside;
    NameOf(file, HostName::Beside, beside);
    NameOf(file, HostName::Aside, aside);
    // The Posix swap puts both names back as they were. On the Windows kind the aside file moves
    // over the name, so a new file that stood there is not returned to its beside name.
    if (disk.kind == FakeKind::Posix)
        std::swap(disk.names[file.name], disk.names[beside]);
    else
        Move(disk.names, aside, file.name);
    file.besideInPlace = false;
    return DosStatus{};
}

HostStep HostMoveIn(HostFile& file, HostName from, bool replace)
{
    if (HostStep step = StepAnswer(*file.disk, "HostMoveIn"); step.kind != HostStepKind::Done)
        return step;
    std::string spelt;
    // Without replace, a name that is taken refuses the move and both files stay where they are.
    if (!replace && At(file.disk->names, file.name))
        return HostStep{HostStepKind::Failed, DosAnswer(DosAccessDenied)};
    Move(file.disk->names, NameOf(file, from, spelt), file.name);
    // Only the new file moving in counts as in place; moving the aside file in brings back old
    // content. The flag keeps HostDropBeside from removing anything afterwards.
    if (from == HostName::Beside)
        file.besideInPlace = true;
    return HostStep{};
}

DosStatus HostRemoveName(HostFile& file, HostName name)
{
    if (DosStatus status = Answer(*file.disk, "HostRemoveName"); DosFailed(status))
        return status;
    std::string spelt;
    // Erasing a name that is not there changes nothing and still succeeds.
    file.disk->names.erase(NameOf(file, name, spelt));
    return DosStatus{};
}

DosStatus HostSyncDirectory(HostFile& file)
{
    return Answer(*file.disk, "HostSyncDirectory");
}

std::string HostPathForWords(HostFile& file)
{
    return file.name;
}

std::string HostNameForWords(HostFile& file, HostName name)
{
    std::string spelt;
    return NameOf(file, name, spelt);
}

DosStatus HostJournalPlace(HostFile& file, OwnedHostPlace& place, std::string& name)
{
    place = PlaceOf(*file.disk, file.disk->names);
    name = file.name;
    return Answer(*file.disk, "HostJournalPlace");
}

DosStatus HostReplacePlace(HostFile& file, OwnedHostPlace& place, std::string& name)
{
    place = PlaceOf(*file.disk, file.disk->names);
    name = file.name;
    return Answer(*file.disk, "HostReplacePlace");
}

DosStatus HostStatePlace(HostFile& file, bool, OwnedHostPlace& place, std::string& cause)
{
    // The state directory is separate from that of the files, so equal names in the two do not
    // meet. The cause is filled in even when the call succeeds.
    place = PlaceOf(*file.disk, file.disk->state);
    cause = "the test's own";
    return Answer(*file.disk, "HostStatePlace");
}

DosStatus HostPlaceOfMissing(const std::string& completedName, OwnedHostPlace& place, std::string& lastPart)
{
    // No open file exists to lead to the disk, so theDisk must be set.
    place = PlaceOf(*theDisk, theDisk->names);
    lastPart = completedName;
    return Answer(*theDisk, "HostPlaceOfMissing");
}

DosStatus HostLockToMend(HostFile& file)
{
    return Answer(*file.disk, "HostLockToMend");
}

HostMade HostMakeIn(HostPlace& place, const std::string& name, const std::string& bytes)
{
    if (Fails(*place.disk, "HostMakeIn"))
        return HostMade{HostMadeKind::Failed, place.disk->failure, "failing"};
    // Asked before the right to write, so a taken name answers AlreadyThere even in a directory
    // that cannot be written. The bytes go in together with the name, so a cut leaves either no
    // file or a whole one.
    if (At(*place.directory, name))
        return HostMade{HostMadeKind::AlreadyThere, DosAnswer(DosAccessDenied), "there"};
    if (!Writable(place))
        return HostMade{HostMadeKind::NotWritable, DosAnswer(DosAccessDenied), "refused"};
    (*place.directory)[name] = std::make_shared<FakeInode>(FakeInode{bytes, place.disk->nextNumber++, 0, false});
    return HostMade{};
}

HostFound HostReadIn(HostPlace& place, const std::string& name, size_t most, std::string& bytes)
{
    if (Fails(*place.disk, "HostReadIn"))
        return HostFound{HostFoundKind::Failed, place.disk->failure, "failing", false};
    FakeFile file = At(*place.directory, name);
    if (!file)
        return HostFound{HostFoundKind::Missing, {}, "", false};
    // The limit is inclusive: with most at 100, a file of 100 bytes is read and one of 101 is
    // refused. On each answer but found, bytes is left alone.
    if (file->bytes.size() > most)
        return HostFound{HostFoundKind::TooLarge, {}, "too large", false};
    bytes = file->bytes;
    return HostFound{};
}

DosStatus HostRemoveIn(HostPlace& place, const std::string& name, std::string& cause)
{
    if (Fails(*place.disk, "HostRemoveIn")) {
        cause = "failing";
        return place.disk->failure;
    }
    place.directory->erase(name);
    return DosStatus{};
}

std::string HostPathForWordsIn(HostPlace&, const std::string& name)
{
    return name;
}

bool HostPathIsGone(HostPlace&, const std::string&)
{
    return false;
}

DosStatus HostListIn(HostPlace& place, const std::string& marker, std::vector<std::string>& names)
{
    // The marker may stand anywhere in the name. Matches are added to what names already holds,
    // and they are there even when the call then answers a failure.
    for (const auto& [name, file] : *place.directory)
        if (name.find(marker) != std::string::npos)
            names.push_back(name);
    return Answer(*place.disk, "HostListIn");
}

namespace {

// A left-over the fake host can prove no run's: there, and not held.
HostLeftOver TakeLeftOver(HostPlace& place, const char* call, const std::string& name)
{
    if (HostStep step = StepAnswer(*place.disk, call); step.kind != HostStepKind::Done)
        return HostLeftOver{step.kind == HostStepKind::Failed ? HostLeftOverKind::Failed : HostLeftOverKind::Gone,
                            step.status, "failing"};
    FakeFile file = At(*place.directory, name);
    if (!file)
        return HostLeftOver{HostLeftOverKind::Gone, {}, ""};
    // Done means only that the file is there and free to take; removing or moving it is left to
    // the caller.
    return HostLeftOver{file->held ? HostLeftOverKind::Held : HostLeftOverKind::Done, {}, ""};
}

}  // namespace

HostLeftOver HostRemoveLeftOver(HostPlace& place, const std::string& name, const std::string&)
{
    HostLeftOver taken = TakeLeftOver(place, "HostRemoveLeftOver", name);
    // A held file keeps its name, since it may belong to a run still at work.
    if (taken.kind == HostLeftOverKind::Done)
        place.directory->erase(name);
    return taken;
}

HostLeftOver HostLookAtLeftOver(HostPlace& place, const std::string& name, const std::string&)
{
    return TakeLeftOver(place, "HostLookAtLeftOver", name);
}

HostLeftOver HostMoveLeftOver(HostPlace& place, const std::string& from, const std::string& to, const std::string&)
{
    HostLeftOver taken = TakeLeftOver(place, "HostMoveLeftOver", from);
    // A target already taken turns Done into Gone, so nothing is overwritten. Held and Failed pass
    // through unchanged, and the move below happens only for a kind that is still Done.
    if (taken.kind == HostLeftOverKind::Done && At(*place.directory, to))
        taken.kind = HostLeftOverKind::Gone;
    if (taken.kind == HostLeftOverKind::Done)
        Move(*place.directory, from, to);
    return taken;
}
