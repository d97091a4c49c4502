// The host's half of the drives and current directories (dos_names.cpp).
#pragma once

#include <string>

// The host root of a drive letter, or empty when the drive does not exist.
// Which drives exist is the host's: its own drives, or host directories
// the environment names as drives.
std::string HostDriveRoot(char drive);

// The current directory of the drive whose host root is root, in its DOS
// form: "\" for the root itself, otherwise the host's own spelling below
// it. False, directory unchanged, when it cannot be named.
bool HostCurrentDirectory(char drive, const std::string& root, std::string& directory);
