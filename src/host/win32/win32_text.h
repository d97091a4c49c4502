// Between the program's code page 437 bytes and the UTF-16 of Windows.
#pragma once

#include <string>

// Each byte as the one character of code page 437 it stands for; 0 to 127
// are ASCII, control characters included.
std::wstring WideFromDos(const std::string& bytes);

// Each byte as the character code page 437 shows for it on a screen: the
// control bytes 1 to 31 and 127 as their glyphs ("\x01" is U+263A),
// byte 0 as U+0000.
std::wstring ScreenGlyphsOf(const std::string& bytes);

// The code page 437 form of a text: a character without one becomes "?".
// False when any character had none.
bool DosFromWide(const std::wstring& text, std::string& bytes);
