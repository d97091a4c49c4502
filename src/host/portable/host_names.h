// The host's half of the current directories (dos_names.cpp).
#pragma once

#include <string>

// The current directory of the drive whose host root is root, in its DOS
// form: "\" for the root itself, otherwise the host's own spelling below
// it. False, directory unchanged, when it cannot be named.
bool HostCurrentDirectory(char drive, const std::string& root, std::string& directory);
