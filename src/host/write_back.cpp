// The write-back of an existing file. A synced new file exchanged with the
// old one can never tear it, so that way is taken wherever the new file
// keeps everything the old one had; elsewhere the file itself is written,
// in place, which keeps it all by nature.
#include "host/write_back.h"

#include <new>

#include "host/host_notices.h"
#include "host/write_back_journal.h"
#include "host/write_back_left_overs.h"
#include "host/write_back_ways.h"

namespace {

bool ReplaceKeepsAll(const HostFileFacts& facts)
{
    return facts.links == 1 && !facts.elsewhere && !facts.entriesHoldDosNames && !facts.keepsMore &&
           !facts.nameTwin;
}

// Words about a file beside, which cannot be had without memory once the
// new file is in place: then the failure goes without them.
void SayWhatIsBeside(HostFile& file, Say words, HostName name)
{
    try {
        TellHostNotice(words, {HostPathForWords(file), HostNameForWords(file, name), ""});
    } catch (const std::bad_alloc&) {
    }
}

// A failure once the new file is in place, or with the old one aside.
DosStatus WithFileLeft(DosStatus status, uint8_t fileLeft)
{
    if (DosFailed(status))
        status.fileLeft = fileLeft;
    return status;
}

// The answer of a replace that changed the file or failed.
DosStatus AnswerOf(HostFile& file, Replaced replaced, DosStatus status)
{
    switch (replaced) {
    case Replaced::OldBeside:
        SayWhatIsBeside(file, Say::OldFileBeside, HostName::Aside);
        return WithFileLeft(status, FileReplaced);
    case Replaced::SetAside:
        return WithFileLeft(status, FileSetAside);
    case Replaced::Changed:
        return ChangedSinceRead();
    case Replaced::Done:
        return WithFileLeft(status, FileReplaced);
    default:
        return status;
    }
}

DosStatus WriteBackWithRights(HostFile& file, const std::string& content, const FileAsRead& asRead,
                              const HostFileFacts& facts)
{
    RightsTaken rights(file);
    if (DosFailed(rights.status))
        return rights.status;
    if (ReplaceKeepsAll(facts)) {
        DosStatus status{};
        Replaced replaced = ReplaceFile(file, content, asRead, status);
        if (replaced != Replaced::InPlace)
            return AnswerOf(file, replaced, status);
    }
    // The kernel clears set-ID bits and drops a file capability on a write
    // in place; putting them back after it could be cut or refused.
    if (facts.writeTakesRights)
        return WithCause(DosAnswer(DosAccessDenied), CauseWriteTakesRights);
    // Its journal then orders nothing: said, as the write goes on.
    if (facts.syncsNothing)
        TellHostNotice(HostNotice::SyncsNothing, {HostPathForWords(file), "", ""});
    return WriteInPlace(file, content, asRead);
}

}  // namespace

DosStatus WriteBackFile(HostFile& file, const std::string& content, const FileAsRead& asRead)
{
    HostFileFacts facts;
    DosStatus status = HostFactsOf(file, facts);
    if (!DosFailed(status))
        status = WriteBackWithRights(file, content, asRead, facts);
    // After the sync, or after the old bytes went back, the close loses
    // nothing.
    DropNewFile(file);
    HostEndWriteBack(file);
    return status;
}

void DropNewFile(HostFile& file)
{
    if (DosFailed(HostDropBeside(file)))
        SayWhatIsBeside(file, Say::NewFileLeft, HostName::Beside);
}

DosStatus MendBeforeRead(HostFile& file, FileIdentity& identity, bool& putBack)
{
    RightsTaken rights(file);
    if (DosFailed(rights.status))
        return rights.status;
    // The lock first, held until the file is old or new again: a file
    // that another run is writing is that run's to finish, and its journal
    // is its own; this run fails as on any lock in its way.
    DosStatus status = HostLockToMend(file);
    if (DosFailed(status))
        return status;
    if (DosFailed(status = RecoverFromJournals(file, putBack)))
        return status;
    if (DosFailed(status = RemoveLeftOvers(file)) || !putBack)
        return status;
    // fusefat shows a descriptor the file as it was when it was opened.
    if (DosFailed(status = HostReopenToRead(file)))
        return status;
    return HostIdentityOf(file, HostSlot::File, identity);
}

