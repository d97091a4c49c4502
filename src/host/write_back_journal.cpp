// The journal of an in-place write: written and synced before the write,
// removed after it, and put back by the next run after a cut.
#include "host/write_back_journal.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "host/host_notices.h"
#include "host/portable/journal.h"
#include "host/write_back_looks.h"

namespace {

// Where no journal can be had, the in-place write is refused: said on
// standard error with the way to give it a place.
DosStatus RefuseWithoutJournal(HostFile& file, const std::string& cause)
{
    TellHostNotice(HostNotice::JournalNotKept, {HostPathForWords(file), "", cause});
    return DosAnswer(DosAccessDenied);
}

// A journal made beside the file, or in the state directory: InTheWay
// and NotWritable told apart from what went wrong.
DosStatus MakeJournal(HostFile& file, OwnedHostPlace place, const std::string& name, const std::string& bytes,
                      KeptJournal& journal, HostMade& made)
{
    made = HostMakeIn(*place, name, bytes);
    if (made.kind == HostMadeKind::AlreadyThere)
        TellHostNotice(HostNotice::JournalInTheWay, {HostPathForWords(file), HostPathForWordsIn(*place, name), ""});
    if (made.kind == HostMadeKind::Made) {
        journal.place = std::move(place);
        journal.name = name;
    }
    return made.status;
}

// The journals of the state directory whose file is gone (removed, moved,
// its directory renamed): no run opens that file to judge them, so every
// run that keeps a journal there says so. own: this run's.
void TellOfJournalsOfGoneFiles(HostPlace& state, const std::string& own)
{
    std::vector<std::string> names;
    if (DosFailed(HostListIn(state, JournalNameEnd, names)))
        return;
    for (const std::string& name : names) {
        std::string bytes;
        JournalRecord record;
        if (name == own)
            continue;
        HostFound found = HostReadIn(state, name, JournalSizeLimit, bytes);
        if (found.kind == HostFoundKind::Read && !found.byAnother &&
            DecodeJournal(bytes, record) == JournalRead::Whole && !record.path.empty() &&
            HostPathIsGone(state, record.path))
            TellHostNotice(HostNotice::JournalOfGoneFile, {record.path, HostPathForWordsIn(state, name), ""});
    }
}

// Beside the file's directory cannot be written: the state directory,
// where the journal is named by the file's path and holds it.
DosStatus SaveInStateDirectory(HostFile& file, const std::string& old, const std::string& content,
                               KeptJournal& journal)
{
    std::string path = HostPathForWords(file);
    std::string bytes = EncodeJournal(JournalRecord{path, old, content});
    OwnedHostPlace state;
    std::string cause;
    if (DosFailed(HostStatePlace(file, true, state, cause)))
        return RefuseWithoutJournal(file, cause);
    TellOfJournalsOfGoneFiles(*state, JournalNameInState(path));
    HostMade made;
    DosStatus status = MakeJournal(file, std::move(state), JournalNameInState(path), bytes, journal, made);
    // A full disk there or a journal in the way is a failure of its own:
    // the disk full is the state directory's, not the file's.
    if (made.kind == HostMadeKind::NotWritable ||
        (made.kind == HostMadeKind::Failed && status.error != DosDiskFull))
        return RefuseWithoutJournal(file, made.cause);
    return made.kind == HostMadeKind::Failed ? WithCause(status, CauseJournalNoRoom) : status;
}

// What is said of a journal: the paths are asked of the host only then.
void TellAboutJournal(HostNotice notice, HostFile& file, HostPlace& place, const std::string& name,
                      const std::string& cause)
{
    TellHostNotice(notice, {HostPathForWords(file), HostPathForWordsIn(place, name), cause});
}

// A journal no run needs any more removed; one that stays is said.
void RemoveJournal(HostFile& file, HostPlace& place, const std::string& name)
{
    std::string cause;
    if (DosFailed(HostRemoveIn(place, name, cause)))
        TellAboutJournal(HostNotice::JournalNotRemoved, file, place, name, cause);
}

// A journal read whole and trusted, or what else is there said: 0 with
// record filled in and usable true, or the failure to read it.
DosStatus ReadJournal(HostFile& file, HostPlace& place, const std::string& name, JournalRecord& record,
                      bool& usable)
{
    usable = false;
    std::string bytes;
    HostFound found = HostReadIn(place, name, JournalSizeLimit, bytes);
    if (found.kind == HostFoundKind::Failed || found.kind == HostFoundKind::Missing)
        return found.status;
    if (found.kind == HostFoundKind::Unreadable)
        TellAboutJournal(HostNotice::JournalUnreadable, file, place, name, found.cause);
    else if (found.kind == HostFoundKind::NotARunsOwn)
        TellAboutJournal(HostNotice::JournalNotARunsOwn, file, place, name, found.cause);
    else if (found.byAnother)
        TellAboutJournal(HostNotice::JournalOfAnother, file, place, name, found.cause);
    else if (found.kind == HostFoundKind::TooLarge)
        TellAboutJournal(HostNotice::JournalTooLarge, file, place, name, found.cause);
    if (found.kind != HostFoundKind::Read || found.byAnother)
        return DosStatus{};
    switch (DecodeJournal(bytes, record)) {
    case JournalRead::Unfinished:
        // Cut while it was written: the file itself was not touched yet.
        TellAboutJournal(HostNotice::JournalUnfinished, file, place, name, "");
        RemoveJournal(file, place, name);
        break;
    case JournalRead::OtherVersion:
        TellAboutJournal(HostNotice::JournalOtherFormat, file, place, name, "");
        break;
    case JournalRead::Whole:
        usable = true;
        break;
    }
    return DosStatus{};
}

// The journal's verdict carried out for the file open for reading: 0 or
// the failure, putBack when its old bytes went back. One in the state
// directory is that file's only where it names the file's path.
DosStatus RecoverFrom(HostFile& file, HostPlace& place, const std::string& name, bool byPath, bool& putBack)
{
    JournalRecord record;
    bool usable = false;
    DosStatus status = ReadJournal(file, place, name, record, usable);
    if (DosFailed(status) || !usable)
        return status;
    std::string current;
    size_t longer = std::max(record.old.size(), record.fresh.size());
    if (DosFailed(status = ReadWhole(file, HostSlot::File, current, longer + 1)))
        return status;
    JournalVerdict verdict = JudgeJournal(record, current);
    if (byPath && record.path != HostPathForWords(file))
        verdict = JournalVerdict::NotThisWrite;
    switch (verdict) {
    case JournalVerdict::NotThisWrite:
        TellAboutJournal(HostNotice::JournalLeftAlone, file, place, name, "");
        return DosStatus{};
    case JournalVerdict::PutBack:
        if (DosFailed(status = PutBackBytes(file, record.old)))
            return status;
        TellAboutJournal(HostNotice::JournalPutBack, file, place, name, "");
        putBack = true;
        break;
    case JournalVerdict::Finished:
        break;
    }
    RemoveJournal(file, place, name);
    return DosStatus{};
}

// A state directory this user cannot reach, or that is not there, holds
// no journal of theirs.
bool HoldsNoJournal(DosStatus status)
{
    return status.error == DosFileNotFound || status.error == DosPathNotFound || status.error == DosAccessDenied;
}

}  // namespace

DosStatus SaveJournal(HostFile& file, const std::string& old, const std::string& content, KeptJournal& journal)
{
    journal = KeptJournal{};
    // Beside the file, its place ties it to the file: no path.
    std::string bytes = EncodeJournal(JournalRecord{"", old, content});
    OwnedHostPlace beside;
    std::string name;
    if (DosStatus status = HostJournalPlace(file, beside, name); DosFailed(status))
        return status;
    HostMade made;
    DosStatus status = MakeJournal(file, std::move(beside), JournalNameBeside(name), bytes, journal, made);
    if (made.kind == HostMadeKind::NotWritable)
        return SaveInStateDirectory(file, old, content, journal);
    return status;
}

void DropJournal(HostFile& file, KeptJournal& journal)
{
    if (journal.place != nullptr)
        RemoveJournal(file, *journal.place, journal.name);
    journal = KeptJournal{};
}

void UndoFromJournal(HostFile& file, const std::string& old, KeptJournal& journal)
{
    if (!DosFailed(PutBackBytes(file, old)))
        DropJournal(file, journal);
    journal = KeptJournal{};
}

DosStatus PutBackBytes(HostFile& file, const std::string& old)
{
    if (DosStatus status = HostOpenAnew(file, HostSlot::Anew, true); DosFailed(status))
        return status;
    DosStatus status = WriteAllAt(file, HostSlot::Anew, 0, old.data(), old.size());
    // Cut only where the length differs: fusefat refuses a cut to the
    // length a file has.
    uint64_t size = 0;
    if (!DosFailed(status))
        status = HostSizeOf(file, HostSlot::Anew, size);
    if (!DosFailed(status) && size != old.size())
        status = HostCutAt(file, HostSlot::Anew, old.size());
    if (!DosFailed(status))
        status = HostSync(file, HostSlot::Anew);
    DosStatus closed = HostCloseSlot(file, HostSlot::Anew);
    return DosFailed(status) ? status : closed;
}

DosStatus RecoverFromJournals(HostFile& file, bool& putBack)
{
    OwnedHostPlace beside;
    std::string name;
    DosStatus status = HostJournalPlace(file, beside, name);
    if (!DosFailed(status))
        status = RecoverFrom(file, *beside, JournalNameBeside(name), false, putBack);
    if (DosFailed(status))
        return status;
    OwnedHostPlace state;
    std::string cause;
    if (DosFailed(status = HostStatePlace(file, false, state, cause)))
        return HoldsNoJournal(status) ? DosStatus{} : status;
    return RecoverFrom(file, *state, JournalNameInState(HostPathForWords(file)), true, putBack);
}
