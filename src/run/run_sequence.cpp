#include "run/run_sequence.h"

#include <new>
#include <vector>

#include "host/console.h"
#include "host/dos_process.h"
#include "run/console_output.h"
#include "run/console_report.h"
#include "run/failure.h"
#include "run/help_words.h"
#include "run/text.h"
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
        EndRun();
    }
    if (Directory.back() != '\\')
        AppendText(Directory, {"\\"});
    SchedulePath = JoinText({Directory, "SCHEDULE.BBS"});

    ReadSchedule(SchedulePath, ScheduleLines, Settings);
    if (!SettingsComplete())
        EndRun();
    DisplayDateText = DisplayDate();

    CommandText = TakeCommandText();
    if (CommandText.size() < 3 || CommandText.substr(0, 2) != "/Z" || IsControlByte(CommandText[2]))
        EndRun();
    Zone = CommandText[2];

    if (HasTagMarker(Settings.name)) {
        Warning(TagPresentRefusal);
        EndRun();
    }
    JulianDateAndDayNumber(JulianDateText, DayNumberText);
    MailBags = MailBagList(Directory, SearchRecord);
    ComposeTag({Zone, Settings.area, JulianDateText, DayNumberText, MailBags, Settings.city}, TagHead, TagTail);
    ConsoleReport(Settings.net, Settings.node, Settings.city, DisplayDateText, TagHead, TagTail);

    std::string placedName;
    if (!PlaceTag(Settings.name, TagHead, TagTail, placedName)) {
        Warning(NameTooLongRefusal);
        EndRun();
    }
    Settings.name = placedName;
    WriteSchedule(SchedulePath, ScheduleLines, Settings.name);
    PrintLine("Exiting successfully.");
    EndRun();
}

// The one trap: every raised error of the run ends here.
static void TrappedRun()
{
    try {
        try {
            RunSteps();
        } catch (const std::bad_alloc&) {
            RaiseError(14);
        }
    } catch (const RaisedError&) {
        FailureReport();
    }
}

void RunSequence()
{
    if (AnswerHelpWord())
        return;
    ConsoleStart();
    ArmFailureReport();
    try {
        TrappedRun();
    } catch (const RunEnded&) {
    }
}
