// How the content written to an existing file reaches it on Windows: as a
// new file put in its place by ReplaceFileW where that keeps everything the
// old file had, otherwise in place.
#pragma once

#include <windows.h>

#include <string>

#include "host/dos_status.h"
#include "host/win32/win32_owned.h"

// A file as it was when it was opened for reading. Its write-back leaves
// it alone when another program has changed it since.
struct Win32FileAsRead {
    bool known = false;  // not read: nothing to compare
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    DWORD sizeHigh = 0;
    DWORD sizeLow = 0;
    FILETIME written {};
    std::string bytes;   // every byte read from it, from its start
};

Win32FileAsRead AsRead(const BY_HANDLE_FILE_INFORMATION& info);

struct Win32WriteBack {
    OwnedHandle target;                    // the file, for reading and writing, with the exclusive lock
    BY_HANDLE_FILE_INFORMATION info {};    // the file as the open found it
    std::wstring path;                     // as looked up, perhaps a link
    std::wstring targetPath;               // the file's own path, at the end of any links, in its host case
    std::string content;                   // everything written, kept until the finish
    Win32FileAsRead asRead;
};

// Takes over the plain file just opened as target (locked) under path.
// On a failure everything is released before the answer.
DosStatus StartWin32WriteBack(HANDLE target, const std::wstring& path, const Win32FileAsRead& asRead,
                              Win32WriteBack& writeBack);

// Puts what was written in the file's place. ReplaceFileW is taken when the
// new file keeps everything the old one had: a link count of 1, no
// attribute beyond hidden, system, archive and not indexed, no named
// stream, and the same owner as the new file gets; where the
// new file cannot be made (a directory the program may not write) or the
// replace is refused with the old file untouched, the content goes in
// place after all. The
// new file takes the old one's attributes, the archive bit set, before the
// replace; ReplaceFileW keeps the rest (ACLs, short name, creation time).
//
// In place: the part beyond the old end is written first, so a full disk
// fails before an old byte is overwritten; then the rest, the cut and the
// flush; on any failure the old bytes are written back once and the file
// cut to its old length, and the first failure is answered.
//
// Immediately before the replace, or before the first byte written in
// place, a file that was read is looked at once more, through the handle
// and by name: when it is no longer the file read (volume, file index),
// of the size and last-write time read, with the bytes read at its start,
// nothing is written and the answer is DosAccessDenied with extended
// DosSharingViolation, the file in use.
//
// Releases everything; on a failure the old file is as it was.
DosStatus FinishWin32WriteBack(Win32WriteBack& writeBack);

// Releases everything and leaves the file as it was.
void AbandonWin32WriteBack(Win32WriteBack& writeBack);
