// How the content written to an existing file reaches it: as a new file
// exchanged with it where that keeps everything the old file had,
// otherwise (and always on FAT, whose entries hold the DOS names) in place,
// with a journal; either way only once the file there is seen to be the
// file read, byte for byte.
#pragma once

#include <sys/stat.h>

#include <string>

#include "host/dos_status.h"
#include "host/portable/host_files.h"
#include "host/posix/owned.h"
#include "host/posix/owner_identity.h"

// The identity of a file by its status.
FileIdentity IdentityOf(const struct stat& info);

// A file opened to be written back, and where it is.
struct WriteBack {
    int targetFd = -1;       // the file, for reading and writing, with the exclusive lock (not owned)
    struct statx target {};  // the file as the open found it
    OwnedFd directoryFd;     // its directory, held: every step there is relative to it
    OwnedFd syncFd;          // the directory opened for its sync after the exchange
    std::string name;        // the file's name there
    std::string renameTo;    // name, or the directory's spelling of it where case is ignored
    bool throughLink = false;  // name is a symbolic link to the file
    OwnedFd newFd;           // the new file, with the exclusive lock until the end
    std::string newName;
    bool newInPlace = false; // the new file is at the name: newName is never removed again
    mode_t newMode = 0;      // the new file's bits, as made
    DirectoryIdentity identity;  // whose rights the write-back uses
    const FileAsRead* asRead = nullptr;  // during the write-back: the file as read, the caller's
};

// A file open on this host, behind the portable HostFile.
struct HostFile {
    OwnedFd fd;           // the file: read, created, or to be written back
    bool writingBack = false;
    WriteBack writeBack;  // writing back: where the file is
};

// Takes note of the plain file just opened as targetFd, found as name in
// the directory directoryFd (which is copied, not taken over). Makes
// nothing. The caller holds the owner's rights (OwnerRights) meanwhile.
DosStatus StartWriteBack(int targetFd, int directoryFd, const std::string& name, bool throughLink,
                         const DirectoryIdentity& identity, WriteBack& writeBack);

// The write-back's primitives (portable/host_files.h) work on the
// WriteBack of the HostFile:
// - HostReplaceKeepsAll: the file has no other hard link, is no link's
//   target (a file reached through a link is written where it is, so that
//   no step works in another directory), and is not on FAT, whose entries
//   hold the DOS names a rename would lose.
// - HostReplaceFile: with the identity's rights, and the ending signals
//   held back from the first change of the file until it is old or new
//   again. The new file is made only where its directory can be written
//   and read and is the file's own mount and the new file can have the old
//   one's owner and group; it gets the old one's permission bits, extended
//   attributes and chattr flags and is synced. Where any of these cannot
//   be had, or the host refuses the exchange as busy, the content goes in
//   place after all. It is then exchanged with the name (renameat2
//   RENAME_EXCHANGE) and what came out is checked: the file read, its
//   bytes the bytes read. If not, it is exchanged back and the new file
//   removed. Where the file system cannot exchange, the same check is made
//   immediately before a plain rename. The new file holds the exclusive
//   locks (file_locks.h) from its making to the end, so a program that
//   opens the name after the exchange waits until the run is done. After
//   the exchange nothing takes memory or a descriptor; a failure there
//   (the old file neither removed nor put back, the directory's sync) is
//   answered with fileLeft FileReplaced: the new content is in place.
// - HostWriteInPlace: with the identity's rights, the file's length is
//   reserved, then the file is read once more through its handle and its
//   name looked at; after that last look the old bytes are kept in a
//   journal (journal_posix.h), synced, before the first byte written, and
//   the journal removed once the write is on the disk. A failure whose old
//   bytes could not all be written back is answered with fileLeft
//   FileMayBeTorn.
