// How the content written to an existing file reaches it on Windows: as a
// new file put in its place by ReplaceFileW where that keeps everything the
// old file had, otherwise in place.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "host/dos_status.h"
#include "host/portable/host_files.h"
#include "host/win32/win32_owned.h"

FileIdentity Win32Identity(const BY_HANDLE_FILE_INFORMATION& info);

struct Win32WriteBack {
    OwnedHandle target;                    // the file, for reading and writing, with the exclusive lock
    BY_HANDLE_FILE_INFORMATION info {};    // the file as the open found it
    std::wstring path;                     // as looked up, perhaps a link
    std::wstring targetPath;               // the file's own path, at the end of any links, in its host case
    FileAsRead asRead;                     // during the write-back: the file as read
};

// A file open on this host, behind the portable HostFile.
struct HostFile {
    OwnedHandle file;  // read or created; to be written back, writeBack.target
    Win32WriteBack writeBack;
};

// Takes over the plain file just opened as target under path.
DosStatus StartWin32WriteBack(HANDLE target, const std::wstring& path, Win32WriteBack& writeBack);

// Writes count bytes at offset: 0 or the Win32 error.
DWORD WriteAt(HANDLE file, uint64_t offset, const char* bytes, size_t count);

// The write-back's primitives (portable/host_files.h) work on the
// Win32WriteBack of the HostFile:
// - HostReplaceKeepsAll: ReplaceFileW keeps everything of the file but its
//   content: a link count of 1, no attribute beyond hidden, system,
//   archive and not indexed, no named stream, and no other entry spelt as
//   its name but for case.
// - HostReplaceFile: the new file is kept only with the same owner as the
//   old one; where it cannot be made (a directory the program may not
//   write) or the replace is refused with the old file untouched, the
//   content goes in place after all. The new file takes the old one's
//   attributes, the archive bit set, before the replace; ReplaceFileW
//   keeps the rest (ACLs, short name, creation time).
// - HostWriteInPlace: the part beyond the old end is written first, so a
//   full disk fails before an old byte is overwritten; then the rest, the
//   cut and the flush; on any failure the old bytes are written back once
//   and the file cut to its old length, and the first failure is answered.
// Immediately before the replace, or before the first byte written in
// place, a file that was read is looked at once more, through the handle
// and by name: when it is no longer the file read (volume, file index),
// of the size and last-write time read, with the bytes read, nothing is
// written and the answer is ChangedSinceRead.
