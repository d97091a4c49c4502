// DOS file handles on the host: open, create, read, write, close.
#pragma once

#include <cstdint>
#include <string>

#include "host/dos_status.h"

using DosHandle = int;
constexpr DosHandle NoDosHandle = -1;

enum DosAccess : uint8_t { DosReadAccess = 0, DosWriteAccess = 1 };

// Function 3Dh: opens an existing file by its completed DOS name. Reading
// takes a shared lock on the file, writing an exclusive one; a conflict with
// another process is DosAccessDenied with extended DosLockViolation.
//
// Only plain files are opened: a directory, a device or anything else that
// could be waited on (a link to one too) gives DosAccessDenied at once,
// without being opened or waited on. A read-only file (the host's own
// mark of it) gives DosAccessDenied to an open for writing, whatever
// rights the run has.
//
// A file opened for writing is never changed before the close: the old file
// stays as it was until then, and on any failure after. The close writes it
// back one of two ways, the first wherever the host can keep everything:
// - Replaced: the new content goes to a new file beside it, given
//   everything the old one had that the host can give (owner, group,
//   permissions, attributes), synced and put in its place; taken only
//   where the new file keeps all of it.
// - In place, everywhere else (a hard-linked file, a directory that may not
//   be written, another user's file in a shared directory): the close
//   writes the kept content over the file itself, cuts and syncs it, and
//   puts the old bytes back on a failure.
// Either way a file read and changed by another program since is left
// alone (DosAccessDenied with extended DosSharingViolation).
DosStatus DosOpenFile(const std::string& completedName, DosAccess access, DosHandle& handle);

// Function 3Ch: creates a new, empty file with ordinary attributes (what
// the host gives a new file) and opens it for writing; its close writes
// what was written into it. The host entry gets the name's upper-case DOS
// form. Used only for a file that does not exist yet: unlike DOS, an
// existing file is never emptied, the create then gives DosAccessDenied.
DosStatus DosCreateFile(const std::string& completedName, DosHandle& handle);

// Function 3Fh: reads up to count bytes; done is 0 at the end of the file.
DosStatus DosReadFile(DosHandle handle, char* buffer, uint16_t count, uint16_t& done);

// Function 40h: writes count bytes, kept by the handle until its close.
// A write of 0 bytes cuts the file at the current position. No memory for
// the bytes is DosOutOfMemory, and marks the handle so that its close
// discards what it wrote.
DosStatus DosWriteFile(DosHandle handle, const char* buffer, uint16_t count, uint16_t& done);

// Function 3Eh: closes the handle. For a file opened for writing this puts
// the new content in place, on the disk (synced) before the close answers.
// A full disk or the file size limit while doing so is DosDiskFull. The
// handle is released whatever happens; on any failure the old file stays as
// it was (once the new file is in place, only making its directory entry
// durable can still fail).
// The close of a handle whose write failed leaves the file as it was and
// answers DosOk: the failure was answered by the write.
DosStatus DosCloseFile(DosHandle handle);

// Function 44h/00h: whether the handle is a character device. Opened files
// never are; the standard handles are asked of the host.
bool DosIsCharacterDevice(DosHandle handle);
