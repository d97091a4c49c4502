// The journal of an in-place write: written and synced before the write,
// removed after it, and put back by the next run after a cut.
#include "host/write_back_journal.h"

#include <utility>

#include "host/host_notices.h"
#include "host/portable/journal.h"
#include "host/write_back_looks.h"

namespace {

// Where no journal can be had: the write goes on, said on standard error.
void SayNotKept(HostFile& file, const std::string& cause)
{
    TellHostNotice(HostNotice::JournalNotKept, {HostPathForWords(file), "", cause});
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

// Beside the file's directory cannot be written: the state directory.
DosStatus SaveInStateDirectory(HostFile& file, uint64_t volume, uint64_t number, const std::string& bytes,
                               KeptJournal& journal)
{
    OwnedHostPlace state;
    std::string cause;
    if (DosFailed(HostStatePlace(file, true, state, cause))) {
        SayNotKept(file, cause);
        return DosStatus{};
    }
    HostMade made;
    DosStatus status = MakeJournal(file, std::move(state), JournalNameByIdentity(volume, number), bytes, journal, made);
    // Only a full disk there or a journal in the way stops the write.
    if (made.kind == HostMadeKind::NotWritable ||
        (made.kind == HostMadeKind::Failed && status.error != DosDiskFull)) {
        SayNotKept(file, made.cause);
        return DosStatus{};
    }
    return status;
}

// The journal's verdict carried out for the file open for reading: 0 or
// the failure, putBack when its old bytes went back.
DosStatus RecoverFrom(HostFile& file, HostPlace& place, const std::string& name, bool& putBack)
{
    std::string bytes;
    HostFound found = HostReadIn(place, name, bytes);
    if (found.kind == HostFoundKind::Unreadable)
        TellHostNotice(HostNotice::JournalUnreadable, {HostPathForWords(file), "", found.cause});
    if (found.kind != HostFoundKind::Read)
        return found.status;
    // Cut while it was written: the file itself was not touched yet.
    JournalRecord record;
    if (!DecodeJournal(bytes, record)) {
        TellHostNotice(HostNotice::JournalUnfinished, {"", HostPathForWordsIn(place, name), ""});
        HostRemoveIn(place, name);
        return DosStatus{};
    }
    std::string current;
    if (DosStatus status = ReadWhole(file, HostSlot::File, current); DosFailed(status))
        return status;
    switch (JudgeJournal(record, current)) {
    case JournalVerdict::NotThisFile:
        TellHostNotice(HostNotice::JournalLeftAlone, {HostPathForWords(file), HostPathForWordsIn(place, name), ""});
        return DosStatus{};
    case JournalVerdict::PutBack:
        if (DosStatus status = PutBackBytes(file, record.old); DosFailed(status))
            return status;
        TellHostNotice(HostNotice::JournalPutBack, {HostPathForWords(file), HostPathForWordsIn(place, name), ""});
        putBack = true;
        break;
    case JournalVerdict::Finished:
        break;
    }
    HostRemoveIn(place, name);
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
    uint64_t volume = 0, number = 0;
    if (DosStatus status = HostFileNumbers(file, volume, number); DosFailed(status))
        return status;
    std::string bytes = EncodeJournal(JournalRecord{volume, number, old, content});
    OwnedHostPlace beside;
    std::string name;
    if (DosStatus status = HostJournalPlace(file, beside, name); DosFailed(status))
        return status;
    HostMade made;
    DosStatus status = MakeJournal(file, std::move(beside), JournalNameBeside(name), bytes, journal, made);
    if (made.kind == HostMadeKind::NotWritable)
        return SaveInStateDirectory(file, volume, number, bytes, journal);
    return status;
}

void DropJournal(KeptJournal& journal)
{
    if (journal.place != nullptr)
        HostRemoveIn(*journal.place, journal.name);
    journal = KeptJournal{};
}

void UndoFromJournal(HostFile& file, const std::string& old, KeptJournal& journal)
{
    if (!DosFailed(PutBackBytes(file, old)))
        DropJournal(journal);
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
        status = RecoverFrom(file, *beside, JournalNameBeside(name), putBack);
    if (DosFailed(status))
        return status;
    OwnedHostPlace state;
    std::string cause;
    if (DosFailed(status = HostStatePlace(file, false, state, cause)))
        return HoldsNoJournal(status) ? DosStatus{} : status;
    uint64_t volume = 0, number = 0;
    if (DosFailed(status = HostFileNumbers(file, volume, number)))
        return status;
    return RecoverFrom(file, *state, JournalNameByIdentity(volume, number), putBack);
}
