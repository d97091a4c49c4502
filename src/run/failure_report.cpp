#include "run/failure_report.h"

#include "host/console.h"
#include "run/console_output.h"
#include "runtime/errors.h"
#include "support/error_numbers.h"

void RaiseDeviceFailure(const DosCriticalError& critical)
{
    RaiseError(NumberForCritical(critical));
}

namespace {

// Integer-to-text as the run's report uses it: a blank stands where a minus
// sign would.
std::string IntegerText(int16_t number)
{
    return (number < 0 ? "" : " ") + std::to_string(number);
}

}  // namespace

void FailureReport(int16_t errorNumber)
{
    PrintLine("Aborting with error" + IntegerText(errorNumber));
}

void UntrappedErrorReport(int16_t errorNumber)
{
    PrintLine("");
    PrintLine(ErrorMessage(errorNumber) + " while ending the run");
    if (ConsoleCanWaitKey()) {
        PrintLine("Hit any key to return to system");
        ConsoleWaitKey();
    }
}
