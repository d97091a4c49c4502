// What a run cut in the middle of a replace left beside the file: its new
// file, or the old one set aside (portable/beside_names.h).
#pragma once

#include <string>

#include "host/dos_status.h"
#include "host/portable/host_files.h"

// Beside the file just opened for reading: each left-over of its name that
// no run holds any more is removed, and standard error says so; one that a
// run still holds is left to it.
DosStatus RemoveLeftOvers(HostFile& file);

// Beside a name that holds nothing: the old file set aside with the new
// one beside it (a replace cut between its renames) goes back to its name
// and the new one is removed (putBack); a new file alone (a making of the
// file cut short) that no run holds is removed; any other left-over is the
// operator's to look at. Standard error says which.
DosStatus UndoCutReplace(const std::string& completedName, bool& putBack);
