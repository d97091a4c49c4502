// From a completed DOS name to a Windows path.
#pragma once

#include <cstdint>
#include <string>

#include "host/dos_status.h"

// What the lookup found at the last part.
struct Win32Entry {
    bool exists = false;
    uint32_t attributes = 0;  // FILE_ATTRIBUTE_*; of a link's target for a link
};

// Finds the Windows path of a completed DOS name ("C:\BBS\SCHEDULE.BBS") on
// its real drive. Each part is the entry whose DOS form equals it: the
// part as given first (Windows matches it regardless of case, and by its
// short name), then the lowest code page 437 name of that DOS form in a
// scan of the directory; a name with a character outside code page 437
// has no DOS form. With lastMayBeMissing a missing last part is no failure:
// the path then ends in the part as given. Failures as HostLookUp's
// (host_paths.h): DosPathNotFound, DosFileNotFound, DosInvalidDrive.
DosStatus Win32LookUp(const std::string& completedName, bool lastMayBeMissing, std::wstring& path,
                      Win32Entry& entry);

// Joins a Windows directory ("C:\" or "C:\BBS") and an entry name.
std::wstring Win32Join(const std::wstring& directory, const std::wstring& name);
