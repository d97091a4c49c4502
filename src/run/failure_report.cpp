#include "run/failure_report.h"

#include "host/console.h"
#include "run/console_output.h"
#include "run/sysop_notes.h"
#include "runtime/errors.h"
#include "support/error_numbers.h"

namespace {

// Integer-to-text as the run's report uses it: a blank stands where a minus
// sign would.
std::string IntegerText(int16_t number)
{
    // Appended, not "" + string: g++ 12 warns falsely about that at -O3.
    std::string text = number < 0 ? "" : " ";
    text += std::to_string(number);
    return text;
}

}  // namespace

void FailureReport(int16_t errorNumber)
{
    PrintLine("Aborting with error" + IntegerText(errorNumber));
}

void UntrappedErrorReport(int16_t errorNumber, const std::string& dosName, Say meaning)
{
    PrintLine("");
    PrintLine(ErrorMessage(errorNumber) + " while ending the run");
    ExplainFailure(errorNumber, Say::Ending, dosName, meaning);
    if (ConsoleCanWaitKey()) {
        PrintLine("Hit any key to return to system");
        ConsoleWaitKey();
    }
}
