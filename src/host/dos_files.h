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
// superuser. A directory gives DosAccessDenied.
DosStatus DosOpenFile(const std::string& completedName, DosAccess access, DosHandle& handle);

// Function 3Ch: creates a new, empty file with ordinary attributes (or
// empties an existing one) and opens it for writing in place. The host entry
// gets the name's upper-case DOS form. Used only for a file that does not
// exist yet.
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
DosStatus DosCloseFile(DosHandle handle);

// Function 44h/00h: whether the handle is a character device.
bool DosIsCharacterDevice(DosHandle handle);
