// The one way a directory is listed on POSIX: a listing of its own, so
// that a directory descriptor others share is never moved on.
#pragma once

#include <string>

#include "host/posix/owned.h"

// A listing from its start of the directory open as directoryFd, or of
// path when directoryFd is -1: 0 or the errno.
int OpenListingOf(int directoryFd, const std::string& path, OwnedListing& listing);
