// A file open on Windows, behind the portable HostFile, with what its
// write-back's primitives (portable/host_write_back.h) work on: the file's
// paths as looked up and as it is, and the new file put in its place by
// ReplaceFileW.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "host/portable/dos_status.h"
#include "host/portable/host_failures.h"
#include "host/portable/host_files.h"
#include "host/win32/win32_owned.h"

struct HostFile {
    OwnedHandle file;                   // read, created or written back, with its lock
    HostCall failing = HostCall::Open;  // what a failure of its calls means: the open's, a write's, the write-back's
    uint64_t readTo = 0;                // where the next DOS read starts
    BY_HANDLE_FILE_INFORMATION info{};  // the file as opened
    std::wstring path;                  // as looked up, perhaps a link
    std::wstring targetPath;            // the file itself, at the end of any links, in its host case
    OwnedHandle writer;                 // a file read, opened again to have its old bytes put back
    OwnedHandle beside;                 // the new file, until the replace
    std::wstring besidePath;
    std::wstring asidePath;             // where the replace puts the old file on the way
    FileIdentity besideIdentity;
    bool besideMade = false;            // besidePath is the new file's, to be removed unless in place
    bool besideInPlace = false;
};

FileIdentity Win32Identity(const BY_HANDLE_FILE_INFORMATION& info);

// Takes note of the plain file just opened as file.file under path.
DosStatus NoteWin32File(HostFile& file, const std::wstring& path);

// Writes count bytes at offset: 0 or the Win32 error.
DWORD WriteAt(HANDLE file, uint64_t offset, const char* bytes, size_t count);

// The answer of a failed call of the file's.
DosStatus Win32FailureOf(const HostFile& file, DWORD error);

// The directory part of a path ("\\?\C:\BBS" of "\\?\C:\BBS\SCHEDULE.BBS")
// and its last part.
std::wstring DirectoryOfPath(const std::wstring& path);
std::wstring LastPartOf(const std::wstring& path);

// A path as words show it: without the "\\?\" of a literal path, in code
// page 437.
std::string Win32PathForWords(const std::wstring& path);

// Whether the replace way is taken under Wine too, where a Linux file
// would lose its mode and the rest: only the Windows host's own tests set
// it, to run the ReplaceFileW steps Wine has.
bool& Win32ReplacesUnderWine();

// The path a handle's file has, in the file system's own spelling: through
// links to the file itself, names in their host case. 0 or the error.
DWORD FinalPathOf(HANDLE handle, std::wstring& path);

// What Windows tells of the entry at path, a link at it not followed: 0,
// or the Win32 error.
DWORD InfoAt(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info);
