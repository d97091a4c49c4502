// The numbered errors of the run, the reports of its trap, and the run's
// numbers for what the host answered.
#pragma once

#include <cstdint>
#include <string>

#include "host/dos_status.h"

// What RaiseError throws; only the trap of RunSequence catches it.
struct RaisedError {
    int16_t errorNumber;
};

// Abandons the operation in progress: the error goes up to the trap.
[[noreturn]] void RaiseError(int16_t errorNumber);

// The handler of device failures that RunSequence installs: a device
// failure of any host call, the mail-bag search included, is raised as its
// number at once, never retried.
void RaiseDeviceFailure(const DosCriticalError& critical);

// Prints "Aborting with error" and the number.
void FailureReport(int16_t errorNumber);

// The report of an error that arose while the run was ending, which is not
// trapped again: its message and where it arose, then, when there is a
// console to answer, a wait for one key.
void UntrappedErrorReport(int16_t errorNumber);

// The message text of an error number, "Unprintable error" for any other.
std::string ErrorMessage(int16_t number);

// The run's numbers for what the host answered. Opening for reading and for
// writing, creating, the second open after a create, and reading, writing or
// closing an open file each have their own rules.
int16_t NumberForOpenRead(DosStatus status);
int16_t NumberForOpenWrite(DosStatus status);
int16_t NumberForCreate(DosStatus status);
int16_t NumberForReopen(DosStatus status);
int16_t NumberForTransfer(DosStatus status, bool characterDevice);
int16_t NumberForCritical(const DosCriticalError& critical);
