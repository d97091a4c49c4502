// The host's half of the DOS file services (dos_files.cpp keeps the
// handles, what is read and written, and the rules): each host layer
// opens, locks, reads and creates files of its own kind behind HostFile;
// their write-back goes over the primitives of host_write_back.h. Every
// step of one that works by name works in the directory its lookup held.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/portable/dos_status.h"

// What tells one file from another, and one state of it from the next.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;          // the file on its volume
    uint64_t size = 0;
    int64_t written = 0;         // the last write, as the host keeps it
    int64_t writtenFraction = 0;

    bool operator==(const FileIdentity&) const = default;
};

inline bool SameFile(const FileIdentity& one, const FileIdentity& other)
{
    return one.volume == other.volume && one.index == other.index;
}

// A file as it was read: its identity as opened and, when kept, every byte
// read from it. Its write-back writes it only while it is still so.
struct FileAsRead {
    bool known = false;  // not read: nothing to compare
    FileIdentity identity;
    bool bytesKept = false;  // bytes hold the whole file as read
    std::string bytes;
};

// What a file changed since it was read answers: in use by another program.
inline DosStatus ChangedSinceRead()
{
    return WithCause(DosStatus{DosAccessDenied, DosSharingViolation}, CauseChangedSinceRead);
}

// What a file read that is gone since answers: the same, with its cause.
inline DosStatus GoneSinceRead()
{
    return WithCause(ChangedSinceRead(), CauseGoneSinceRead);
}

// One host layer's open file; the owner releases it and all it holds,
// leaving the file as it was.
struct HostFile;
struct HostFileCloser {
    void operator()(HostFile* file) const;
};
using OwnedHostFile = std::unique_ptr<HostFile, HostFileCloser>;

// Opens the existing plain file of a completed name for reading, or for
// its write-back (reading and writing, read-only files refused), unlocked;
// identity is the file opened. Anything but a plain file is DosAccessDenied,
// never opened or waited on. A file opened untouched is only ever read: its
// access time is kept where the host lets the run keep it.
DosStatus HostOpenToRead(const std::string& completedName, OwnedHostFile& file, FileIdentity& identity,
                         bool untouched = false);
DosStatus HostOpenToWriteBack(const std::string& completedName, OwnedHostFile& file, FileIdentity& identity);

// Opens the plain file of modelName for reading (identity is it), to make
// the file of completedName, whose last part is not there, in its likeness:
// nothing is made until the content is there whole (MakeNewFile of
// write_back.h). An entry that is there after all is ChangedSinceRead.
DosStatus HostPrepareLike(const std::string& completedName, const std::string& modelName, OwnedHostFile& file,
                          FileIdentity& identity);

// Makes the new, empty file of a completed name whose last part is not
// there, with ordinary attributes; an entry that is there after all is
// DosAccessDenied.
DosStatus HostCreateFile(const std::string& completedName, OwnedHostFile& file);

// A lock on the whole file that fails at once when another process holds
// one (LockConflict); a file system without locks is taken as DOS without
// sharing support: no lock, no failure.
DosStatus HostLockFile(HostFile& file, bool exclusive);

// Reads on from where the last read ended; done is 0 at the end.
DosStatus HostReadFile(HostFile& file, char* buffer, uint16_t count, uint16_t& done);

// Closes the file, answering a failure of the close.
DosStatus HostCloseFile(OwnedHostFile file);

// Whether standard handle 0, 1 or 2 is a character device.
bool HostIsCharacterDevice(int standardHandle);
