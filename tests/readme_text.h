// The README's own text, for the tests that run what it says as written.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

inline std::string ReadmeText()
{
    return ReadBytes(std::string(VELKTAG_SOURCE_DIR) + "/README.md");
}

// The part for the sysop: everything before the part for developers.
inline std::string SysopPart()
{
    std::string readme = ReadmeText();
    return readme.substr(0, readme.find("\n# For developers\n"));
}

// The code blocks of a Markdown text, each without its indent or fences and
// with its blank lines: indented by four or more after a blank line (in a
// list item too), or fenced by ```.
inline std::vector<std::string> CodeBlocks(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    auto indent = [](const std::string& line) { return std::min(line.find_first_not_of(' '), line.size()); };
    std::vector<std::string> blocks;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string block;
        if (lines[i].rfind("```", 0) == 0) {
            for (++i; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i)
                block += lines[i] + "\n";
        } else if (i > 0 && lines[i - 1].empty() && !lines[i].empty() && indent(lines[i]) >= 4) {
            size_t depth = indent(lines[i]);
            for (; i < lines.size(); ++i) {
                bool within = lines[i].empty() && i + 1 < lines.size() && indent(lines[i + 1]) >= depth &&
                              !lines[i + 1].empty();
                if (!within && (lines[i].empty() || indent(lines[i]) < depth))
                    break;
                block += (lines[i].empty() ? "" : lines[i].substr(depth)) + "\n";
            }
        } else {
            continue;
        }
        blocks.push_back(block);
    }
    return blocks;
}

// The code block of the sysop part whose first line starts so; empty when
// there is none.
inline std::string ReadmeBlockStarting(const std::string& start)
{
    for (const std::string& block : CodeBlocks(SysopPart()))
        if (block.rfind(start, 0) == 0)
            return block;
    return "";
}
