// The write-back of a file and the mending of what a cut run left beside
// it, written once for every host over the primitives of
// portable/host_write_back.h. The host's own: dos_files.cpp alone calls it
// (and UndoCutReplace of write_back_left_overs.h, for a name that holds
// nothing).
#pragma once

#include <string>

#include "host/dos_status.h"
#include "host/portable/host_files.h"

// Puts content in the place of the file open for its write-back, only
// while it is the file read (asRead), byte for byte: as a new file
// exchanged with it where the new one keeps everything the old one has,
// otherwise in place with a journal. On any failure the old file stays as
// it was, or fileLeft says what is left of it.
DosStatus WriteBackFile(HostFile& file, const std::string& content, const FileAsRead& asRead);

// Makes the file that the name of file, made in the likeness of the file
// open (HostPrepareLike), must hold: content written whole beside the
// name, given the model's owner, group, bits and attributes, synced and
// put at the name only while it holds nothing. On a failure the name holds
// nothing and nothing is left beside it, or fileLeft says what is left.
DosStatus MakeNewFile(HostFile& file, const std::string& content);

// Before the file just opened for reading is read: a write of it that a
// cut left torn is put back from its journal, and what a gone run left
// beside it is removed, each said on standard error. identity is the file
// as it is then, putBack whether its old content went back: a change of
// the file, whatever the run does after.
DosStatus MendBeforeRead(HostFile& file, FileIdentity& identity, bool& putBack);

