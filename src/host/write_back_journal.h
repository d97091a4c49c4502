// The journal of an in-place write, kept and mended the same way on every
// host (portable/journal.h is its format): beside the file as
// ".NAME.velktag-journal", where its directory can be written, else in the
// user's state directory named by the file's identity; made durable before
// the first byte of the file is written, removed once the write is.
#pragma once

#include <string>

#include "host/dos_status.h"
#include "host/portable/host_write_back.h"

// A journal written for this write: where, and by what name.
struct KeptJournal {
    OwnedHostPlace place;  // none: no journal was kept
    std::string name;
};

// Makes the old bytes of the file durable before content goes over them.
// A journal already there (one a run could not put back) fails the write,
// nothing written; where no journal can be kept at all the write goes on
// without one, and standard error says so.
DosStatus SaveJournal(HostFile& file, const std::string& old, const std::string& content, KeptJournal& journal);

// The write is on the disk: the journal goes.
void DropJournal(KeptJournal& journal);

// After a failed in-place write: the old bytes back through a descriptor
// of their own, then the journal gone; failing, it stays for the next run.
void UndoFromJournal(HostFile& file, const std::string& old, KeptJournal& journal);

// Writes old over the file through slot Anew, cut to its length, synced.
DosStatus PutBackBytes(HostFile& file, const std::string& old);

// The journals of the file just opened for reading, beside it and in the
// state directory: a torn file put back (putBack), a journal of a whole
// write removed, one that does not fit the file left alone and reported.
DosStatus RecoverFromJournals(HostFile& file, bool& putBack);
