// What DOS hands a program: its environment and its command tail.
#pragma once

#include <cstddef>
#include <string>

// Makes sure that standard input, output and error are open, each on the
// null device where it was closed, as DOS always gives a program its
// standard handles: a file the run opens can never take their place and
// receive the report. False when that cannot be done; the run must then
// not go on.
bool DosOpenStandardHandles();

// Keeps the program's arguments for DosCommandTail. They are only looked
// at, not copied: nothing here can run out of memory.
void DosSetArguments(int argc, char** argv);

// The command tail: the arguments joined by single spaces.
std::string DosCommandTail();

// The value of an environment variable looked up by exact name, everything
// after its "=" unchanged; empty when absent.
std::string DosEnvironment(const std::string& name);

// The same into the caller's buffer, cut to its size, taking no memory: for
// a run that has none. The length put there; 0 when absent.
size_t DosEnvironmentInto(const char* name, char* buffer, size_t size);
