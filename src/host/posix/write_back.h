// How the content written to an existing file reaches it: as a new file
// exchanged with it where that keeps everything the old file had,
// otherwise (and always on FAT, whose entries hold the DOS names) in place,
// with a journal; either way only once the file there is seen to be the
// file read, byte for byte.
#pragma once

#include <sys/stat.h>

#include <string>

#include "host/dos_status.h"
#include "host/posix/owned.h"
#include "host/posix/owner_identity.h"

// A file as it was read: kept by its identity and its bytes, not by a name.
// Its write-back leaves it alone when it is no longer so.
struct FileAsRead {
    bool known = false;  // not read: nothing to compare
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};
    bool bytesKept = false;  // bytes hold the whole file as read
    std::string bytes;
};

// A file just opened for reading, by its status; no bytes yet.
FileAsRead AsRead(const struct stat& info);

struct WriteBack {
    OwnedFd targetFd;        // the file, for reading and writing, with the exclusive lock
    struct statx target {};  // the file as the open found it
    OwnedFd directoryFd;     // its directory, held: every step there is relative to it
    OwnedFd syncFd;          // the directory opened for its sync after the exchange
    std::string name;        // the file's name there
    std::string renameTo;    // name, or the directory's spelling of it where case is ignored
    bool throughLink = false;  // name is a symbolic link to the file
    bool replacing = false;  // writes go to newFd, which the finish exchanges with the file
    OwnedFd newFd;
    std::string newName;
    std::string content;     // in place: everything written, kept until the finish
    FileAsRead asRead;
    DirectoryIdentity identity;  // whose rights the finish uses
};

// Chooses the way for the plain file just opened as targetFd (locked),
// found as name in the directory directoryFd (which is copied, not taken
// over), and when it is the new file, makes it. That way is taken only
// when the new file can have the old one's owner and group, the file has
// no other hard link and is no link's target, and its directory can be
// written and is the file's own mount. Takes targetFd over; on a failure
// everything is released before the answer. The caller holds the owner's
// rights (OwnerRights) meanwhile.
DosStatus StartWriteBack(int targetFd, int directoryFd, const std::string& name, bool throughLink,
                         const FileAsRead& asRead, const DirectoryIdentity& identity, WriteBack& writeBack);

// Puts what was written in the file's place, with the identity's rights
// and the ending signals held back from the first change of the file
// until it is old or new again.
//
// The new file gets the old one's permission bits, extended attributes and
// chattr flags and is synced; where any of them cannot be given, or the
// host refuses the exchange as busy, the content goes in place after all.
// It is then exchanged with the name (renameat2 RENAME_EXCHANGE) and what
// came out is checked: the file read, its bytes the bytes read. If not, it
// is exchanged back and the new file removed. Where the file system cannot
// exchange, the same check is made immediately before a plain rename.
//
// In place, the file's length is reserved, then the file is read once more
// through its handle and its name looked at; after that last look the old
// bytes are kept in a journal (journal_posix.h), synced, before the first
// byte written, and the journal removed once the write is on the disk.
//
// A file that is no longer the file read, byte for byte, or no longer under
// its name, is left alone: the answer is DosAccessDenied with extended
// DosSharingViolation, the file in use.
//
// Releases everything; on a failure the old file is as it was, except
// after the exchange, when only the directory's sync failed.
DosStatus FinishWriteBack(WriteBack& writeBack);

// Releases everything and leaves the file as it was.
void AbandonWriteBack(WriteBack& writeBack);

// What a file changed since it was read answers: in use by another program.
inline DosStatus ChangedSinceRead()
{
    return DosStatus{DosAccessDenied, DosSharingViolation};
}
