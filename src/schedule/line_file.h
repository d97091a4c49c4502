// Text line files on numbered channels, each with its 512-byte buffer.
#pragma once

#include <string>

void OpenForReading(const std::string& name, int channel);
void OpenForWriting(const std::string& name, int channel);
bool AtEndOfFile(int channel);
std::string ReadLine(int channel);
void WriteLine(int channel, const std::string& text);
void CloseChannel(int channel);
void CloseAllChannels();
