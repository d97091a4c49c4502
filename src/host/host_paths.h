// From a completed DOS name to the host file system.
#pragma once

#include <string>

#include "host/dos_status.h"

// Finds the host path of a completed DOS name ("C:\BBS\SCHEDULE.BBS").
// Each part matches the host entry whose DOS form equals it: the name as
// given is tried first and the directory is scanned only when that misses.
// With lastMayBeMissing a missing last part is no failure: hostPath then
// ends in the part as given (what a create will make). Failures:
// DosPathNotFound for a missing or non-directory path part, DosFileNotFound
// for a missing last part, DosInvalidDrive for an unmapped drive, DosBadName
// when the host refuses the path.
DosStatus HostPathOf(const std::string& completedName, bool lastMayBeMissing, std::string& hostPath);

// The host root of a drive letter, or empty when the drive does not exist.
// Drive C is the host root "/" unless QXDRIVE_C names another; drive X
// exists only when QXDRIVE_X names a host directory.
std::string HostDriveRoot(char drive);
