// Where the journal of an in-place write lives on POSIX, and how it is
// written, found and put back (host/journal.h is its format).
//
// Beside the file, as ".NAME.velktag-journal", where the file's directory
// can be written; otherwise in the state directory of the user who runs
// the program, "$XDG_STATE_HOME/velktag" (by default
// "$HOME/.local/state/velktag"), named by the file's identity. The journal
// and its directory are synced before the first byte of the file is
// written, so a journal that fails its checksum was cut while it was
// written, with the file still untouched.
#pragma once

#include <string>

struct JournalPlace {
    std::string path;       // the journal; empty when none was written
    std::string directory;  // its directory, synced after its removal
};

// Makes the old bytes of the file open as fd (under path) durable before
// content is written over them. 0 or the errno; a journal already there
// (one a run could not put back) is EEXIST, and nothing is written. Where
// no journal can be kept at all, the write goes ahead without one and
// standard error says so.
int SaveJournal(int fd, const std::string& path, const std::string& old, const std::string& content,
                JournalPlace& place);

// The write is on the disk: the journal goes, and its directory is synced.
void DropJournal(const JournalPlace& place);

// After a failed in-place write: the old bytes back from the journal,
// through a descriptor of their own, and the journal gone. 0 or the errno;
// on a failure the journal stays for the next run.
int UndoFromJournal(int fd, const std::string& old, const JournalPlace& place);

// At the open of a file for reading (fd, under path): a journal of a cut
// write is put back and synced before the file is read, a journal whose
// write was whole is removed, and one that does not fit the file is left
// alone; a file that another run holds locked (it is writing it) is left to
// that run. Standard error says what was done, except for the plain
// removal. After a put-back fd is a descriptor opened anew. 0 or the errno
// of a failure to look (a journal that may not be read is reported and
// left alone).
int RecoverFromJournal(int& fd, const std::string& path);
