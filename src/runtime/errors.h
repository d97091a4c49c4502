// The numbered errors of the run: raising one, and their messages.
#pragma once

#include <cstdint>
#include <string>

// What a failure in writing the file left of it, where that is not the old
// file as it was: its words must say so.
enum class FileLeft : uint8_t {
    AsItWas,
    Replaced,   // the new file, its tag written, is in place; it may not survive a power cut
    MayBeTorn,  // written in place, its old bytes could not all be put back
};

// What RaiseError throws; only the trap of RunSequence catches it.
struct RaisedError {
    int16_t errorNumber;
    FileLeft fileLeft = FileLeft::AsItWas;
};

// Abandons the operation in progress: the error goes up to the trap.
[[noreturn]] void RaiseError(int16_t errorNumber, FileLeft fileLeft = FileLeft::AsItWas);

// The message text of an error number, "Unprintable error" for any other.
std::string ErrorMessage(int16_t number);
