// The numbered errors of the run, the one trap and the one way out.
#pragma once

#include <cstdint>
#include <string>

#include "host/dos_status.h"

// What RaiseError throws; only the trap of RunSequence catches it.
struct RaisedError {
    int16_t number;
};

// What EndRun throws to leave the run; main returns 0 on it.
struct RunEnded {};

extern int16_t ErrorNumber;

// Sets ErrorNumber and abandons the operation in progress. Never returns:
// the failure report takes over, or, when a report is already under way,
// the untrapped error report ends the program.
[[noreturn]] void RaiseError(int16_t number);

// Prints "Aborting with error" and the number, then ends the run.
[[noreturn]] void FailureReport();

// Closes every channel and leaves the run; the exit status is always 0.
[[noreturn]] void EndRun();

// Arms the trap: from now on raised errors reach the failure report, and
// critical device errors of the host are raised as their numbers.
void ArmFailureReport();

// The message text of an error number, "Unprintable error" for any other.
std::string ErrorMessage(int16_t number);

// The run's numbers for what the host answered. Completing a name, opening
// for reading and for writing, creating, the second open after a create,
// and reading, writing or closing an open file each have their own rules.
int16_t NumberForName(DosStatus status);
int16_t NumberForOpenRead(DosStatus status);
int16_t NumberForOpenWrite(DosStatus status);
int16_t NumberForCreate(DosStatus status);
int16_t NumberForReopen(DosStatus status);
int16_t NumberForTransfer(DosStatus status, bool characterDevice);
int16_t NumberForCritical(const DosCriticalError& critical);
