// The README's own text, for the tests that run what it says as written.
#pragma once

#include <algorithm>
#include <string>

#include "test_support.h"

inline std::string ReadmeText()
{
    return ReadBytes(std::string(VELKTAG_SOURCE_DIR) + "/README.md");
}

// The block of lines indented by four that follows the first line holding
// the text, without its indent and with its blank lines; empty when there
// is none.
inline std::string ReadmeBlockAfter(const std::string& text)
{
    std::string readme = ReadmeText();
    size_t at = readme.find(text);
    if (at == std::string::npos || (at = readme.find("\n\n    ", at)) == std::string::npos)
        return "";
    std::string block;
    for (at += 2; at < readme.size();) {
        size_t end = std::min(readme.find('\n', at), readme.size());
        bool indented = readme.compare(at, 4, "    ") == 0;
        bool blankWithin = end == at && readme.compare(at + 1, 4, "    ") == 0;
        if (!indented && !blankWithin)
            break;
        block += (indented ? readme.substr(at + 4, end - at - 4) : "") + "\n";
        at = end + 1;
    }
    return block;
}
