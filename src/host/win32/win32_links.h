// Opening a file by name on Windows, with a symbolic link at the name
// followed only when the run could have made it itself.
#pragma once

#include <windows.h>

#include <string>

// Whether an entry may be opened through: a symbolic link or another
// name-surrogate reparse point only when its owner is the run's own
// account or the owner the run gives the files it makes (an elevated
// administrator's are the Administrators group's), so a link that
// another account planted in a directory it can write never leads the run
// to a file of the run's choosing. A reparse point that is no name
// surrogate (a deduplicated or cloud file) holds the file itself. An
// owner that cannot be told is another's.
bool MayOpenThrough(DWORD attributes, DWORD reparseTag, PSID owner);

// Whether the SID is the run's account or its token's default owner.
bool IsTheRunsOwner(PSID owner);

// CreateFileW of an existing entry (OPEN_EXISTING) under MayOpenThrough:
// a link the run may not follow gives ERROR_ACCESS_DENIED, nothing opened
// through it. The name is looked at before the open and after it: when it
// no longer holds the entry that was looked at (another file or link put
// in its place meanwhile), ERROR_SHARING_VIOLATION, the file in use.
// INVALID_HANDLE_VALUE and the error in error on a failure.
HANDLE OpenUnderLinkRule(const std::wstring& path, DWORD access, DWORD share, DWORD& error);
