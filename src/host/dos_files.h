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
// A file opened for writing is never changed in place: the handle writes to
// a new hidden file beside it, which DosCloseFile puts in the file's place
// (synced to disk first) and which is removed if any write on the handle
// failed. Until then the old file stays as it was.
//
// A file without any write permission bit is read-only, as the DOS
// attribute is: opening it for writing gives DosAccessDenied, also for the
// superuser. A directory gives DosAccessDenied, and so does anything but a
// plain file when opened for writing (a device is never replaced).
//
// The new file is ".NAME.velktag-XXXXXX" in the directory of the file, or
// of the file a symbolic link ends at, so the link keeps pointing at the
// file. It has the file's permission bits, and its owner and group where
// the host allows. Other names of a hard-linked file keep the old content.
DosStatus DosOpenFile(const std::string& completedName, DosAccess access, DosHandle& handle);

// Function 3Ch: creates a new, empty file with ordinary attributes (mode
// 0666 less the umask) and opens it for writing in place. The host entry
// gets the name's upper-case DOS form. Used only for a file that does not
// exist yet: unlike DOS, an existing file is never emptied, the create
// then gives DosAccessDenied.
DosStatus DosCreateFile(const std::string& completedName, DosHandle& handle);

// Function 3Fh: reads up to count bytes; done is 0 at the end of the file.
DosStatus DosReadFile(DosHandle handle, char* buffer, uint16_t count, uint16_t& done);

// Function 40h: writes count bytes. A write of 0 bytes cuts the file at the
// current position. A full disk is not an error: done is then less than
// count, as DOS reports it. Any failed or short write marks the handle so
// that its close discards what it wrote.
DosStatus DosWriteFile(DosHandle handle, const char* buffer, uint16_t count, uint16_t& done);

// Function 3Eh: closes the handle. For a file opened for writing this puts
// the new content in place: synced to disk, renamed over the old file, the
// directory synced. A full disk while doing so is DosDiskFull. The handle is
// released whatever happens; on any failure the old file stays as it was.
// The close of a handle whose write failed discards the new file and
// answers DosOk: the failure was answered by the write.
DosStatus DosCloseFile(DosHandle handle);

// Function 44h/00h: whether the handle is a character device (the type of
// the entry it was opened on; handles 0 to 2 are asked of the host).
bool DosIsCharacterDevice(DosHandle handle);
