#include "run/run_sequence.h"

#include <new>
#include <vector>

#include "host/console.h"
#include "host/dos_clock.h"
#include "host/dos_process.h"
#include "host/dos_status.h"
#include "run/console_output.h"
#include "run/console_report.h"
#include "run/failure_report.h"
#include "run/help_words.h"
#include "run/memory_reserve.h"
#include "runtime/errors.h"
#include "runtime/text.h"
#include "schedule/line_file.h"
#include "schedule/schedule_file.h"
#include "support/dir_search.h"
#include "tag/date_stamps.h"
#include "tag/mail_bags.h"
#include "tag/tag.h"

namespace {

// The command tail without its leading blanks, up to a CR or NUL, in
// capitals.
std::string TakeCommandText()
{
    std::string tail = DosCommandTail();
    size_t first = tail.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    tail = tail.substr(first);
    tail = tail.substr(0, tail.find_first_of(std::string("\r\0", 2)));
    return UpperText(tail);
}

// A zone stands in the NAME= line as it is: a control byte there (a
// Ctrl-Z ends the file for every DOS reader) would damage the file.
bool IsControlByte(char c)
{
    return static_cast<unsigned char>(c) < 32 || c == 127;
}

bool SettingsComplete(const NodeSettings& settings)
{
    return !settings.net.empty() && !settings.node.empty() && !settings.city.empty() &&
           !settings.name.empty() && !settings.area.empty();
}

// The steps of the run in their order; every value of the run lives here,
// from the start to the way out.
void RunSteps()
{
    PrintLine("");
    std::string directory = DosEnvironment("QXPATH");
    if (directory.empty()) {
        Warning("QX Path must be SET.  (EX: SET QXPATH=D:\\QX)");
        return;
    }
    if (directory.back() != '\\')
        AppendText(directory, {"\\"});
    std::string schedulePath = JoinText({directory, "SCHEDULE.BBS"});

    std::vector<std::string> scheduleLines;
    NodeSettings settings;
    ReadSchedule(schedulePath, scheduleLines, settings);
    if (!SettingsComplete(settings))
        return;
    // One reading of the date for every stamp: a run across midnight shows
    // and writes one day.
    DosDate today = DosGetDate();
    std::string displayDate = DisplayDate(today);

    std::string commandText = TakeCommandText();
    if (commandText.size() < 3 || commandText.substr(0, 2) != "/Z" || IsControlByte(commandText[2]))
        return;
    char zone = commandText[2];

    if (HasTagMarker(settings.name)) {
        Warning(TagPresentRefusal);
        return;
    }
    std::string julianDate, dayNumber;
    JulianDateAndDayNumber(today, julianDate, dayNumber);
    FileInfoRecord searchRecord{};
    std::string mailBags = MailBagList(directory, searchRecord);
    std::string tagHead, tagTail;
    ComposeTag({zone, settings.area, julianDate, dayNumber, mailBags, settings.city}, tagHead, tagTail);
    ConsoleReport(settings.net, settings.node, settings.city, displayDate, tagHead, tagTail);

    std::string placedName;
    if (!PlaceTag(settings.name, tagHead, tagTail, placedName)) {
        Warning(NameTooLongRefusal);
        return;
    }
    settings.name = placedName;
    WriteSchedule(schedulePath, scheduleLines, settings.name);
    PrintLine("Exiting successfully.");
}

// Closes every channel still open. An error here is not trapped again: it
// is reported with its message, and the channels left are closed in turn.
// A close that failed has released its channel or given up its buffer, so
// no failure comes back; with no memory left the closing stops.
void EndRun()
{
    for (;;) {
        try {
            CloseAllChannels();
            return;
        } catch (const RaisedError& raised) {
            UntrappedErrorReport(raised.errorNumber);
        } catch (const std::bad_alloc&) {
            UntrappedErrorReport(14);
            return;
        }
    }
}

// What comes before the steps: a help word is answered instead of a run.
void StartAndRunSteps()
{
    if (AnswerHelpWord())
        return;
    ConsoleStart();
    DosSetCriticalHandler(RaiseDeviceFailure);
    RunSteps();
}

}  // namespace

void RunSequence()
{
    if (!ArmMemoryReserve()) {
        ReportNoMemory();
        return;
    }
    // The one trap: every error raised in the run ends here, from the
    // reading of the command line on; no memory for a string is "Out of
    // string space".
    try {
        StartAndRunSteps();
    } catch (const RaisedError& raised) {
        FailureReport(raised.errorNumber);
    } catch (const std::bad_alloc&) {
        FailureReport(14);
    }
    EndRun();
}
