// From a completed DOS name to the host file system.
#pragma once

#include <sys/stat.h>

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
//
// The order of the tries for one part: the part as given, then in lower
// case (the usual spelling on the host; one call that saves a scan), then
// a scan of the directory. When the scan finds several entries with the
// same DOS form ("schedule.bbs" and "Schedule.bbs"), the lowest name in
// byte order wins, so the choice does not change from run to run. The
// directories that held the names looked up are remembered, so a later
// lookup in one of them, or of one of them, costs one call; when it has
// gone, the lookup starts afresh.
// A drive whose root is not a directory is DosInvalidDrive. A device
// failure goes to the critical error handler, as every host call's does.
DosStatus HostPathOf(const std::string& completedName, bool lastMayBeMissing, std::string& hostPath);

// What the lookup found at the last part.
struct HostEntry {
    bool exists = false;
    bool symbolicLink = false;  // the last part is a link; info describes its target
    struct stat info {};        // of the entry (of the link's target for a link)
};

// HostPathOf that also gives what it learnt of the last part, so the caller
// needs no stat of its own.
DosStatus HostLookUp(const std::string& completedName, bool lastMayBeMissing, std::string& hostPath,
                     HostEntry& entry);

// The host root of a drive letter, or empty when the drive does not exist.
// Drive C is the host root "/" unless QXDRIVE_C names another; drive X
// exists only when QXDRIVE_X names a host directory. The value must be an
// absolute path; trailing slashes are dropped. An empty value counts as
// absent; a relative one makes no drive.
std::string HostDriveRoot(char drive);

// Joins a host directory and an entry name.
std::string HostJoin(const std::string& directory, const std::string& name);
