// Where the journal of an in-place write lives on POSIX, and how it is
// written, found and put back (host/portable/journal.h is its format).
//
// Beside the file, as ".NAME.velktag-journal", in the held directory and
// relative to its handle, with the rights the run uses there, where that
// directory can be written; otherwise in the state directory of the user
// who runs the program, "$XDG_STATE_HOME/velktag" (by default
// "$HOME/.local/state/velktag"), named by the file's identity, with that
// user's own rights. The journal and its directory are synced before the
// first byte of the file is written, so a journal that fails its checksum
// was cut while it was written, with the file still untouched.
#pragma once

#include <string>

#include "host/posix/owned.h"
#include "host/posix/owner_identity.h"

struct JournalPlace {
    int directoryFd = -1;  // the journal's directory; -1 when none was written
    OwnedFd stateDirectory;  // the run's own state directory, when the journal is there
    std::string name;      // the journal's name there
    const OwnerRights* rights = nullptr;  // set: in the run's own state directory
};

// Makes the old bytes of the file open as fd, name in the held directory
// directoryFd, durable before content is written over them; rights are
// those the caller holds. 0 or the errno; a journal already there (one a
// run could not put back) is EEXIST, and nothing is written. Where no
// journal can be kept at all, the write goes ahead without one and
// standard error says so.
int SaveJournal(int fd, int directoryFd, const std::string& name, const OwnerRights& rights,
                const std::string& old, const std::string& content, JournalPlace& place);

// The write is on the disk: the journal goes, and its directory is synced.
void DropJournal(JournalPlace& place);

// After a failed in-place write: the old bytes back from the journal,
// through a descriptor of their own, and the journal gone. 0 or the errno;
// on a failure the journal stays for the next run.
int UndoFromJournal(int fd, const std::string& old, JournalPlace& place);

// At the open of a plain file for reading (fd, as info tells it, name in
// the held directory directoryFd, with rights held): a journal of a cut write is put back and
// synced before the file is read, a journal whose write was whole is
// removed, and one that does not fit the file is left alone; a file that
// another run holds locked (it is writing it) is left to that run.
// Standard error says what was done, except for the plain removal. After a
// put-back fd is a descriptor opened anew. 0 or the errno of a failure to
// look (a journal that may not be read is reported and left alone).
int RecoverFromJournal(OwnedFd& fd, const struct stat& info, int directoryFd, const std::string& name,
                       const OwnerRights& rights);
