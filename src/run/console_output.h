// The three printing operations and their rules: fit rule, line ends, bell.
#pragma once

#include <string>

void PrintLine(const std::string& text);
void Print(const std::string& text);

// The bell, then the text as a line.
void Warning(const std::string& text);
