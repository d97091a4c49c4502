// The journal of an in-place write, kept and mended the same way on every
// host (portable/journal.h is its format): beside the file as
// ".NAME.velktag-journal", where its directory can be written, else in the
// user's state directory named by the file's path; made durable before the
// first byte of the file is written, removed once the write is.
#pragma once

#include <string>

#include "host/dos_status.h"
#include "host/portable/host_write_back.h"

// A journal written for this write: where, and by what name.
struct KeptJournal {
    OwnedHostPlace place;  // none: no journal was kept
    std::string name;
};

// Makes the old and the new bytes of the file durable before content goes
// over them. A journal already there (one a run could not put back) fails
// the write, nothing written; so does a place for none at all, said on
// standard error, since a cut could then tear the file for good.
DosStatus SaveJournal(HostFile& file, const std::string& old, const std::string& content, KeptJournal& journal);

// The write is on the disk, or no write came: the journal goes. Where it
// cannot, standard error says so, since it stands in a later write's way.
void DropJournal(HostFile& file, KeptJournal& journal);

// After a failed in-place write: the old bytes back through a descriptor
// of their own, then the journal gone; failing, it stays for the next run.
void UndoFromJournal(HostFile& file, const std::string& old, KeptJournal& journal);

// Writes old over the file through slot Anew, cut to its length, synced.
DosStatus PutBackBytes(HostFile& file, const std::string& old);

// The journals of the file just opened for reading, beside it and in the
// state directory: a file its own write left cut put back (putBack), a
// journal of a whole write removed; any other journal (of another file,
// of a file changed since, of another user, too large) left alone and
// reported.
DosStatus RecoverFromJournals(HostFile& file, bool& putBack);
