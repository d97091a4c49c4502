// The run's error numbers for what the host answered, where the line files
// and the mail-bag search both reach them.
#pragma once

#include <cstdint>

#include "host/dos_status.h"
#include "runtime/errors.h"

// Completing a name, opening for reading and for writing, creating, the
// second open after a create, and reading, writing or closing an open file
// each have their own rules.
int16_t NumberForName(DosStatus status);
int16_t NumberForOpenRead(DosStatus status);
int16_t NumberForOpenWrite(DosStatus status);
int16_t NumberForCreate(DosStatus status);
int16_t NumberForReopen(DosStatus status);
int16_t NumberForTransfer(DosStatus status, bool characterDevice);
int16_t NumberForCritical(const DosCriticalError& critical);

// The words of a failed answer: what the failure left of the file where
// that is not the old file as it was, else its cause where the host told
// one, else the number's own meaning.
Say WordsFor(DosStatus status);

// A failed answer raised as its number, with its words (WordsFor): a
// device failure's by its critical error; any other's by numberFor.
void RaiseIfFailed(DosStatus status, int16_t (*numberFor)(DosStatus));

// For a caller that answers the other failures itself (a support routine's
// code, a write's number): a device failure raised as RaiseIfFailed does,
// any other answer left to the caller.
void RaiseIfDeviceFailed(DosStatus status);
