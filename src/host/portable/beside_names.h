// The names of the files a write-back makes beside the file, the same on
// every host: hidden (a leading dot gives them no DOS form, so no DOS
// program ever sees them) and named after the file. One run at a time
// writes a file back (it holds the file's lock), so the names need nothing
// of the run's own.
#pragma once

#include <string>

// The new file of a replace: ".SCHEDULE.BBS.velktag-new".
std::string BesideNameOf(const std::string& fileName);

// Where a replace puts the old file on the way, where it cannot exchange
// the two: ".SCHEDULE.BBS.velktag-old".
std::string AsideNameOf(const std::string& fileName);

// Whether two host names are the same ignoring the case of ASCII letters.
bool SameIgnoringCase(const std::string& one, const std::string& other);
