// DOS file handles on the host: open, create, read, write, close.
#pragma once

#include <cstdint>
#include <string>

#include "host/dos_status.h"

using DosHandle = int;
constexpr DosHandle NoDosHandle = -1;

// DOS's read and write access, and two of the host's own: a file only ever
// read (a master copy), never mended or written, its access time kept
// where the host can; a file read that the run makes afresh where its name
// holds nothing (from a master copy), so that a making of it cut short is
// the run's to undo.
enum DosAccess : uint8_t { DosReadAccess = 0, DosWriteAccess = 1, DosReadUntouched = 4, DosReadOrMake = 8 };

// Function 3Dh: opens an existing plain file by its completed DOS name,
// after mending what a cut run left of it; anything else, or a read-only
// file opened for writing, is DosAccessDenied, never opened or waited on.
// Reading takes a shared lock, writing an exclusive one (a conflict is
// DosLockViolation). A file opened for writing changes only at its close
// (host/write_back.h), and only while it is the file read; a name that
// held nothing when it was opened for reading must hold nothing still.
DosStatus DosOpenFile(const std::string& completedName, DosAccess access, DosHandle& handle);

// Function 3Ch: creates a new, empty file with ordinary attributes (what
// the host gives a new file) and opens it for writing; its close writes
// what was written into it. The host entry gets the name's upper-case DOS
// form. Used only for a file that does not exist yet: unlike DOS, an
// existing file is never emptied, the create then gives DosAccessDenied.
DosStatus DosCreateFile(const std::string& completedName, DosHandle& handle);

// Not DOS's: makes the file of a completed name that holds nothing, in the
// likeness of the file read under modelName, and opens it for writing. Its
// close writes it whole beside the name, gives it the model's owner, group,
// bits and attributes, syncs it and puts it at the name only when the name
// still holds nothing: never an empty file filled afterwards. A name read
// as a file, or a model that is not the file read, is refused as changed.
DosStatus DosCreateLike(const std::string& completedName, const std::string& modelName, DosHandle& handle);

// Not DOS's: whether the files read under two completed names are one.
bool DosReadAsOneFile(const std::string& one, const std::string& other);

// Function 3Fh: reads up to count bytes; done is 0 at the end of the file.
DosStatus DosReadFile(DosHandle handle, char* buffer, uint16_t count, uint16_t& done);

// Function 40h: writes count bytes, kept by the handle until its close.
// A write of 0 bytes cuts the file at the current position. No memory for
// the bytes is DosOutOfMemory, and marks the handle so that its close
// discards what it wrote.
DosStatus DosWriteFile(DosHandle handle, const char* buffer, uint16_t count, uint16_t& done);

// Function 3Eh: closes the handle, released whatever happens. A file opened
// for writing gets its new content, synced before the close answers (a
// full disk is DosDiskFull); on a failure the file stays as it was, or
// fileLeft says what is left. After a failed write the file stays as it
// was and the close answers DosOk: the write answered the failure.
DosStatus DosCloseFile(DosHandle handle);

// Function 44h/00h: whether the handle is a character device. Opened files
// never are; the standard handles are asked of the host.
bool DosIsCharacterDevice(DosHandle handle);

// Whether a file opened in this run was put back from the journal of a
// cut write: the file was changed, whatever the run does after.
bool DosFilePutBack();
