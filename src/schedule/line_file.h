// Text line files on numbered channels, each with its 512-byte buffer.
#pragma once

#include <cstdint>
#include <string>

// A file is opened for reading as the file the run writes back, what a
// cut left of it mended first, or as one only read: never mended nor
// written, its access time kept where the host can.
enum class ReadAs : uint8_t { ToWriteBack, OnlyRead };
void OpenForReading(const std::string& name, int channel, ReadAs as = ReadAs::ToWriteBack);

// OpenForReading of a file that may not be there, which the run then makes
// from its master: false, and the channel not opened, when the name holds
// nothing.
bool OpenForReadingIfThere(const std::string& name, int channel);

// A missing file is created, closed and opened again, as DOS opens a file
// for output; with a model (a file read), it is made whole in its likeness
// at the close instead.
void OpenForWriting(const std::string& name, int channel, const std::string& model = "");
bool AtEndOfFile(int channel);
std::string ReadLine(int channel);
// Reads a reading channel's file to its end, its bytes taken by no line:
// a failure is raised as a line's read would raise it.
void ReadThrough(int channel);
void WriteLine(int channel, const std::string& text);
void CloseChannel(int channel);

// Whether the files read under the two names are one file (a link, a hard
// link).
bool ReadAsOneFile(const std::string& name, const std::string& other);
void CloseAllChannels();
