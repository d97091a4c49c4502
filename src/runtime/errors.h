// The numbered errors of the run: raising one, and their messages.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/sysop_words.h"

// What RaiseError throws; only the trap of RunSequence catches it. Where
// one place raises a number for a cause of its own, the error carries the
// words that tell the operator that cause instead of the number's meaning.
struct RaisedError {
    int16_t errorNumber;
    Say meaning = Say::Meaning;
};

// Abandons the operation in progress: the error goes up to the trap.
[[noreturn]] void RaiseError(int16_t errorNumber, Say meaning = Say::Meaning);

// The message text of an error number, "Unprintable error" for any other.
std::string ErrorMessage(int16_t number);
