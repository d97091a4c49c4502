// What DOS hands a program: its environment and its command tail.
#pragma once

#include <string>

// Keeps the program's arguments for DosCommandTail.
void DosSetArguments(int argc, char** argv);

// The command tail: the arguments joined by single spaces.
std::string DosCommandTail();

// The value of an environment variable looked up by exact name, everything
// after its "=" unchanged; empty when absent.
std::string DosEnvironment(const std::string& name);
