// The reports of the run's trap.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/errors.h"

// Prints "Aborting with error" and the number.
void FailureReport(int16_t errorNumber);

// The report of an error that arose while the run was ending, which is not
// trapped again: its message and where it arose, the words on standard
// error for the file it concerns, then, when there is a console to answer,
// a wait for one key.
void UntrappedErrorReport(int16_t errorNumber, const std::string& dosName, Say meaning = Say::Meaning);
