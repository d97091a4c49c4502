// The report shown before the tag is placed: banner, node summary, tag.
#pragma once

#include <string>

void ConsoleReport(const std::string& net, const std::string& node, const std::string& city,
                   const std::string& displayDate, const std::string& tagHead, const std::string& tagTail);
