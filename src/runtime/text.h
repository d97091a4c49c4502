// The run's string operations, with the limits of its strings.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// The longest string the run can hold.
constexpr size_t LongestText = 32767;

// The longest line a text line file reads back.
constexpr size_t LongestLine = LongestText - 1;

// The pieces joined; raises 5 when the result would be longer than
// LongestText.
std::string JoinText(std::initializer_list<std::string_view> pieces);

// The pieces appended to text; raises 5 as JoinText does.
void AppendText(std::string& text, std::initializer_list<std::string_view> pieces);

// Characters first to first + count - 1, counted from 1; fewer when the
// text is shorter, empty when it starts past the end.
std::string MidText(const std::string& text, size_t first, size_t count = std::string::npos);

// Letters a to z made A to Z; no other byte changes.
std::string UpperText(std::string text);
constexpr char UpperLetter(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Leading, then trailing blanks (byte 32 only) removed.
std::string TrimText(const std::string& text);
