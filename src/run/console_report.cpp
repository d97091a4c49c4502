#include "run/console_report.h"

#include "run/console_output.h"
#include "runtime/text.h"
#include "support/dir_search.h"

namespace {

const char* const Banner = "Official VELK software (v.04) - Appends a network tag to SCHEDULE.BBS";
const char* const SummarySeparator = "  -  ";
constexpr char HorizontalLine = static_cast<char>(196);

}  // namespace

void ConsoleReport(const std::string& net, const std::string& node, const std::string& city,
                   const std::string& displayDate, const std::string& tagHead, const std::string& tagTail)
{
    PrintLine(Banner);
    PrintLine(std::string(static_cast<size_t>(StrLength(Banner)), HorizontalLine));
    PrintLine(JoinText({net, "/", node, SummarySeparator, city, SummarySeparator, displayDate}));
    PrintLine("");
    // The halves go out apart so that a tail that does not fit moves to a
    // line of its own.
    Print(tagHead);
    PrintLine(tagTail);
    PrintLine("");
}
