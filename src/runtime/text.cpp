/*
 * String helpers that return new strings, except AppendText, which grows its argument and holds
 * the length check that JoinText shares by appending to an empty string.
 */
#include "runtime/text.h"

#include "runtime/errors.h"

void AppendText(std::string& text, std::initializer_list<std::string_view> pieces)
{
    size_t length = text.size();
    for (auto piece : pieces)
        length += piece.size();
    // Tested before anything is added, so text is unchanged when 5 is raised.
    if (length > LongestText)
        RaiseError(5);
    // This may move text's storage, so no piece may view text itself.
    text.reserve(length);
    for (auto piece : pieces)
        text += piece;
}

std::string JoinText(std::initializer_list<std::string_view> pieces)
{
    std::string joined;
    AppendText(joined, pieces);
    return joined;
}

std::string MidText(const std::string& text, size_t first, size_t count)
{
    // Position 0 has to stop here, since first - 1 would wrap round.
    if (first == 0 || first > text.size())
        return "";
    return text.substr(first - 1, count);
}

std::string UpperText(std::string text)
{
    for (char& c : text)
        c = UpperLetter(c);
    return text;
}

std::string TrimText(const std::string& text)
{
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}
