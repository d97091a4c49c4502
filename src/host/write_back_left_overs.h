// What a run cut in the middle of a replace left beside the file: its new
// file, or the old one set aside (portable/beside_names.h).
#pragma once

#include <string>

#include "host/dos_status.h"
#include "host/portable/host_files.h"

// Beside the file just opened for reading: each left-over of its name
// proven a gone run's own is removed; one that a run still holds is left
// to it; any other is left alone. Standard error says what was done, or
// left, so that no hidden file outlives its run unreported.
DosStatus RemoveLeftOvers(HostFile& file);

// Beside a name that holds nothing: the old file set aside with the new
// one beside it (a replace cut between its renames) goes back to its name
// (putBack), the new one left to RemoveLeftOvers of the file opened
// again; a new file alone is removed only
// where this run makes the file afresh (made: a making cut short, which
// it does again), since otherwise it is all there is of the file; any
// other left-over is the operator's to look at. Standard error says which.
DosStatus UndoCutReplace(const std::string& completedName, bool made, bool& putBack);
