// The reports of the run's trap, and the handler that raises device failures.
#pragma once

#include <cstdint>
#include <string>

#include "host/dos_status.h"

// The handler of device failures that RunSequence installs: a device
// failure of any host call, the mail-bag search included, is raised as its
// number at once, never retried.
void RaiseDeviceFailure(const DosCriticalError& critical);

// Prints "Aborting with error" and the number.
void FailureReport(int16_t errorNumber);

// The report of an error that arose while the run was ending, which is not
// trapped again: its message and where it arose, the words on standard
// error for the file it concerns, then, when there is a console to answer,
// a wait for one key.
void UntrappedErrorReport(int16_t errorNumber, const std::string& dosName);
