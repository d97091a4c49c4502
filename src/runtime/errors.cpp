/*
 * Raises the run's numbered errors as a C++ exception that carries the number and what the failure
 * left of the file, and looks up the message text of a number in a fixed table.
 */
#include "runtime/errors.h"

namespace {

struct ErrorMessageEntry {
    int16_t number;
    const char* text;
};

// The numbers the run's operations can raise.
const ErrorMessageEntry ErrorMessages[] = {
    {5, "Illegal function call"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {14, "Out of string space"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {75, "Path/File access error"},
    {76, "Path not found"},
};

}  // namespace

void RaiseError(int16_t errorNumber, FileLeft fileLeft)
{
    // The throw unwinds the stack, so destructors on the way up run before the trap sees the
    // error.
    throw RaisedError{errorNumber, fileLeft};
}

std::string ErrorMessage(int16_t number)
{
    // 53 gives "File not found"; 58 has no row and falls through.
    for (const auto& entry : ErrorMessages)
        if (entry.number == number)
            return entry.text;
    return "Unprintable error";
}
