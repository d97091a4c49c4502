#include "run/run_sequence.h"

#include <new>
#include <string_view>
#include <vector>

#include "host/console.h"
#include "host/dos_clock.h"
#include "host/dos_files.h"
#include "host/dos_machine.h"
#include "host/dos_process.h"
#include "host/dos_status.h"
#include "host/host_notices.h"
#include "run/console_output.h"
#include "run/console_report.h"
#include "run/failure_report.h"
#include "run/help_words.h"
#include "run/memory_reserve.h"
#include "run/sysop_notes.h"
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

// Where a failure arises: the step and the DOS name it concerns, for the
// words of the failure report.
struct FailurePoint {
    Say step = Say::Reading;
    std::string dosName;
};

void EnterStep(FailurePoint& point, Say step, const std::string& dosName)
{
    point.step = step;
    point.dosName = dosName;
}

// The files a run reads and writes: the schedule file, and the master
// copy its lines come from when VELKTAG_MASTER names one.
struct RunFiles {
    std::string schedule;
    std::string master;    // empty: none
    std::string linesFrom;  // the file whose lines the run takes: the one to mend
    bool made = false;     // the schedule file was not there, and is made from the master
};

// A master names a file of the BBS directory: no drive, no directory part,
// no wildcard.
bool IsNameInDirectory(const std::string& name)
{
    return name != "." && name != ".." && name.find_first_of(":\\/*?") == std::string::npos;
}

// Reads the lines and settings from the schedule file, or from the master
// after the schedule file itself has been read as it is, so that its
// write-back finds it unchanged. False when the two are one file.
bool ReadTheFiles(FailurePoint& point, RunFiles& files, std::vector<std::string>& lines, NodeSettings& settings)
{
    EnterStep(point, Say::Reading, files.schedule);
    if (files.master.empty()) {
        ReadSchedule(files.schedule, lines, settings);
        return true;
    }
    files.made = !NoteSchedule(files.schedule);
    EnterStep(point, Say::ReadingMaster, files.master);
    ReadMaster(files.master, lines, settings);
    if (!files.made && ReadAsOneFile(files.schedule, files.master)) {
        ExplainMasterIsSchedule(files.schedule, files.master);
        return false;
    }
    return true;
}

// The steps of the run in their order; every value of the run lives here,
// from the start to the way out. True when the tag was written.
bool RunSteps(FailurePoint& point)
{
    PrintLine("");
    std::string directory = DosEnvironment("QXPATH");
    if (directory.empty()) {
        Warning("QX Path must be SET.  (EX: SET QXPATH=D:\\QX)");
        TellSysop(Say::DirectoryNotSet);
        return false;
    }
    std::string master = DosEnvironment("VELKTAG_MASTER");
    if (!master.empty() && !IsNameInDirectory(master)) {
        TellSysop(Say::MasterNameRefused, {{"value", master}});
        return false;
    }
    EnterStep(point, Say::Reading, directory);
    if (directory.back() != '\\')
        AppendText(directory, {"\\"});
    RunFiles files;
    files.schedule = JoinText({directory, "SCHEDULE.BBS"});
    files.master = master.empty() ? "" : JoinText({directory, master});
    files.linesFrom = master.empty() ? files.schedule : files.master;

    std::vector<std::string> scheduleLines;
    NodeSettings settings;
    if (!ReadTheFiles(point, files, scheduleLines, settings))
        return false;
    WarnOfEncoding(files.linesFrom, scheduleLines, settings, !files.master.empty());
    if (!SettingsComplete(settings)) {
        ExplainIncompleteSettings(files.linesFrom, scheduleLines, settings);
        return false;
    }
    // One reading of the date for every stamp: a run across midnight shows
    // and writes one day.
    DosDate today = DosGetDate();
    std::string displayDate = DisplayDate(today);

    std::string commandText = TakeCommandText();
    if (commandText.size() < 3 || commandText.substr(0, 2) != "/Z" || IsControlByte(commandText[2])) {
        ExplainCommandLine(commandText);
        return false;
    }
    char zone = commandText[2];
    if (zone == ' ')
        TellSysop(Say::SpaceZone);

    if (HasTagMarker(settings.name)) {
        Warning(TagPresentRefusal);
        ExplainTagPresent(files.linesFrom, !files.master.empty());
        return false;
    }
    std::string julianDate, dayNumber;
    JulianDateAndDayNumber(today, julianDate, dayNumber);
    FileInfoRecord searchRecord{};
    EnterStep(point, Say::Searching, directory);
    std::string mailBags = MailBagList(directory, searchRecord);
    std::string tagHead, tagTail;
    ComposeTag({zone, settings.area, julianDate, dayNumber, mailBags, settings.city}, tagHead, tagTail);
    ConsoleReport(settings.net, settings.node, settings.city, displayDate, tagHead, tagTail);

    std::string placedName;
    if (!PlaceTag(settings.name, tagHead, tagTail, placedName)) {
        Warning(NameTooLongRefusal);
        ExplainNameTooLong(files.linesFrom, settings.name);
        return false;
    }
    settings.name = placedName;
    EnterStep(point, Say::Writing, files.schedule);
    WriteSchedule(files.schedule, scheduleLines, settings.name, files.master);
    PrintLine("Exiting successfully.");
    if (files.made)
        ExplainMadeFromMaster(files.schedule, files.master);
    EnterStep(point, Say::Ending, files.schedule);
    return true;
}

// Closes every channel still open. An error here is not trapped again: it
// is reported with its message, and the channels left are closed in turn.
// A close that failed has released its channel or given up its buffer, so
// no failure comes back; with no memory left the closing stops.
// False when an error arose.
bool EndRun(const FailurePoint& point)
{
    bool ended = true;
    for (;;) {
        try {
            CloseAllChannels();
            return ended;
        } catch (const RaisedError& raised) {
            UntrappedErrorReport(raised.errorNumber, point.dosName, raised.meaning);
            ended = false;
        } catch (const std::bad_alloc&) {
            UntrappedErrorReport(14, point.dosName);
            return false;
        }
    }
}

// A help word answered is no run: its status is that of success.
enum class RunOutcome { Tagged, Answered, NothingWritten, Failed };

bool IsKnownExitSetting(std::string_view setting)
{
    return setting.empty() || setting == "0" || setting == "1";
}

// 0 in every case unless the setting is 1, which asks for the outcome.
int StatusUnder(std::string_view setting, RunOutcome outcome)
{
    if (setting != "1")
        return 0;
    return outcome == RunOutcome::NothingWritten ? 1 : outcome == RunOutcome::Failed ? 2 : 0;
}

// The status VELKTAG_EXIT_STATUS asks for. With no memory left to read
// the setting, the default 0.
int ExitStatusOf(RunOutcome outcome)
{
    try {
        std::string setting = DosEnvironment("VELKTAG_EXIT_STATUS");
        if (!IsKnownExitSetting(setting))
            TellSysop(Say::UnknownExitSetting, {{"value", setting}});
        return StatusUnder(setting, outcome);
    } catch (const std::bad_alloc&) {
    }
    return 0;
}

// A run without its reserve ends before it starts, as a failure: its
// report, its words and its status, none of which takes memory.
int EndWithoutReserve()
{
    ReportNoMemory();
    TellSysopWithoutMemory(Say::NoMemoryReserve);
    char value[16];
    std::string_view setting(value, DosEnvironmentInto("VELKTAG_EXIT_STATUS", value, sizeof value));
    if (!IsKnownExitSetting(setting))
        TellSysopWithoutMemory(Say::UnknownExitSetting, "value", setting);
    return StatusUnder(setting, RunOutcome::Failed);
}

// What comes before the steps: a help word is answered instead of a run.
RunOutcome StartAndRunSteps(FailurePoint& point)
{
    if (AnswerHelpWord())
        return RunOutcome::Answered;
    ConsoleStart();
    SetHostNoticeHandler(TellHostNoticeWords);
    if (RunSteps(point))
        return RunOutcome::Tagged;
    // A file put back from its journal has been written, if not tagged.
    if (!DosFilePutBack())
        return RunOutcome::NothingWritten;
    TellSysop(Say::PutBackNotTagged);
    return RunOutcome::Failed;
}

}  // namespace

int RunSequence()
{
    // The machine as it was before a run is none of this run's.
    ResetDosMachine();
    if (!ArmMemoryReserve())
        return EndWithoutReserve();
    // The one trap: every error raised in the run ends here, from the
    // reading of the command line on; no memory for a string is "Out of
    // string space".
    RunOutcome outcome = RunOutcome::Failed;
    FailurePoint point;
    try {
        outcome = StartAndRunSteps(point);
    } catch (const RaisedError& raised) {
        FailureReport(raised.errorNumber);
        ExplainFailure(raised.errorNumber, point.step, point.dosName, raised.meaning);
    } catch (const std::bad_alloc&) {
        FailureReport(14);
        ExplainFailure(14, point.step, point.dosName);
    }
    if (!EndRun(point))
        outcome = RunOutcome::Failed;
    return ExitStatusOf(outcome);
}
