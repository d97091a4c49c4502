#include "run/run_sequence.h"

#include <new>
#include <vector>

#include "host/console.h"
#include "host/dos_process.h"
#include "host/dos_status.h"
#include "run/console_output.h"
#include "run/console_report.h"
#include "run/failure_report.h"
#include "run/help_words.h"
#include "runtime/errors.h"
#include "runtime/text.h"
#include "schedule/line_file.h"
#include "schedule/schedule_file.h"
#include "support/dir_search.h"
#include "tag/date_stamps.h"
#include "tag/mail_bags.h"
#include "tag/tag.h"

// The values of the run, from start to exit.
static std::string Directory;
static std::string SchedulePath;
static std::vector<std::string> ScheduleLines;
static NodeSettings Settings;
static std::string CommandText;
static char Zone = ' ';
static std::string DisplayDateText;
static std::string JulianDateText;
static std::string DayNumberText;
static FileInfoRecord SearchRecord;
static std::string MailBags;
static std::string TagHead;
static std::string TagTail;

// The command tail without its leading blanks, up to a CR or NUL, in
// capitals.
static std::string TakeCommandText()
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
static bool IsControlByte(char c)
{
    return static_cast<unsigned char>(c) < 32 || c == 127;
}

static bool SettingsComplete()
{
    return !Settings.net.empty() && !Settings.node.empty() && !Settings.city.empty() &&
           !Settings.name.empty() && !Settings.area.empty();
}

static void RunSteps()
{
    PrintLine("");
    Directory = DosEnvironment("QXPATH");
    if (Directory.empty()) {
        Warning("QX Path must be SET.  (EX: SET QXPATH=D:\\QX)");
        return;
    }
    if (Directory.back() != '\\')
        AppendText(Directory, {"\\"});
    SchedulePath = JoinText({Directory, "SCHEDULE.BBS"});

    ReadSchedule(SchedulePath, ScheduleLines, Settings);
    if (!SettingsComplete())
        return;
    DisplayDateText = DisplayDate();

    CommandText = TakeCommandText();
    if (CommandText.size() < 3 || CommandText.substr(0, 2) != "/Z" || IsControlByte(CommandText[2]))
        return;
    Zone = CommandText[2];

    if (HasTagMarker(Settings.name)) {
        Warning(TagPresentRefusal);
        return;
    }
    JulianDateAndDayNumber(JulianDateText, DayNumberText);
    MailBags = MailBagList(Directory, SearchRecord);
    ComposeTag({Zone, Settings.area, JulianDateText, DayNumberText, MailBags, Settings.city}, TagHead, TagTail);
    ConsoleReport(Settings.net, Settings.node, Settings.city, DisplayDateText, TagHead, TagTail);

    std::string placedName;
    if (!PlaceTag(Settings.name, TagHead, TagTail, placedName)) {
        Warning(NameTooLongRefusal);
        return;
    }
    Settings.name = placedName;
    WriteSchedule(SchedulePath, ScheduleLines, Settings.name);
    PrintLine("Exiting successfully.");
}

// Closes every channel still open. An error here is not trapped again: it
// is reported with its message, and the channels left are closed in turn.
// A close that failed has released its channel or given up its buffer, so
// no failure comes back; with no memory left the closing stops.
static void EndRun()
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

void RunSequence()
{
    if (AnswerHelpWord())
        return;
    ConsoleStart();
    DosSetCriticalHandler(RaiseDeviceFailure);
    // The one trap: every error raised in the run ends here; no memory for
    // a string is "Out of string space".
    try {
        RunSteps();
    } catch (const RaisedError& raised) {
        FailureReport(raised.errorNumber);
    } catch (const std::bad_alloc&) {
        FailureReport(14);
    }
    EndRun();
}
