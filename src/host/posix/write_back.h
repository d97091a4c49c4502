// How the content written to an existing file reaches it: as a new file
// renamed over it where that keeps everything the old file had, otherwise
// (and always on FAT, whose entries hold the DOS names) in place, with a
// journal.
#pragma once

#include <sys/stat.h>

#include <string>

#include "host/dos_status.h"

// A file as it was when it was opened for reading. Its write-back leaves
// it alone when another program has changed it since.
struct FileAsRead {
    bool known = false;  // not read: nothing to compare
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};
};

FileAsRead AsRead(const struct stat& info);

struct WriteBack {
    int targetFd = -1;       // the file, for reading and writing, with the exclusive lock
    struct statx target {};  // the file as the open found it
    std::string targetPath;  // its own path, at the end of any symbolic links
    std::string renameTo;    // targetPath, or its directory's spelling of the name where case is ignored
    bool replacing = false;  // writes go to newFd, which the finish renames over the file
    int newFd = -1;
    std::string newPath;
    int directoryFd = -1;    // the file's directory, open for the sync after the rename
    std::string content;     // in place: everything written, kept until the finish
    FileAsRead asRead;
};

// Chooses the way for the plain file just opened as targetFd (locked)
// under path, and when it is the rename, makes the new file. The rename is
// taken only when the new file can have the old one's owner and group, the
// file has no other hard link, and its directory can be written, opened
// for its sync and is the file's own mount. Takes targetFd over; on a
// failure everything is released before the answer.
DosStatus StartWriteBack(int targetFd, const std::string& path, bool symbolicLink, const FileAsRead& asRead,
                         WriteBack& writeBack);

// Puts what was written in the file's place. The rename is made only once
// the new file has the old one's permission bits and extended attributes
// and is synced; where they cannot be given, or the host refuses the rename
// as busy, the content goes in place after all.
//
// Immediately before the rename, or before the first byte written in
// place, a file that was read is looked at once more: when it is no longer
// the file read, of the size and modification time read (another program
// replaced it or added a line), nothing is written and the answer is
// DosAccessDenied with extended DosSharingViolation, the file in use.
//
// Releases everything; on a failure the old file is as it was, except
// after the rename, when only the directory's sync failed.
DosStatus FinishWriteBack(WriteBack& writeBack);

// Releases everything and leaves the file as it was.
void AbandonWriteBack(WriteBack& writeBack);
