// The command tail of a Windows command line.
#pragma once

#include <string>

// Everything after the program's name and the one blank or tab that ends
// it, as it stands: a name in quotes ends at the closing quote, any other
// at the first blank or tab.
std::wstring CommandTailOf(const std::wstring& commandLine);
