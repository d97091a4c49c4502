// The numbered errors of the run: raising one, and their messages.
#pragma once

#include <cstdint>
#include <string>

// What RaiseError throws; only the trap of RunSequence catches it.
struct RaisedError {
    int16_t errorNumber;
};

// Abandons the operation in progress: the error goes up to the trap.
[[noreturn]] void RaiseError(int16_t errorNumber);

// The message text of an error number, "Unprintable error" for any other.
std::string ErrorMessage(int16_t number);
