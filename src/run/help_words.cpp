/*
 * Answers a command line that asks for help or the version with a fixed text, and otherwise leaves
 * the run to go ahead.
 */
#include "run/help_words.h"

#include "host/console.h"
#include "host/dos_process.h"

namespace {

// The usage, with the line ends of the host's own tools.
const char* const Usage =
    "Usage: velktag /Zzone\n"
    "\n"
    "Reads SCHEDULE.BBS from the BBS directory that QXPATH names, composes the\n"
    "node's network tag, shows a short report and appends the tag to the BBS\n"
    "name on every NAME= line, writing the file back.\n"
    "\n"
    "  /Zzone     the network zone, one character: velktag /Z1\n"
    "  QXPATH     the BBS directory, a host path (/srv/bbs) or a DOS one (C:\\BBS)\n"
    "  QXDRIVE_X  the host directory that is the root of drive X:, for example\n"
    "             QXDRIVE_D=/srv/dos lets QXPATH=D:\\QX mean /srv/dos/QX\n"
    "  VELKTAG_MASTER  the untagged master copy beside SCHEDULE.BBS\n"
    "             (SCHEDULE.MST): each run tags afresh from it\n"
    "  VELKTAG_EXIT_STATUS=1  the exit status tells the outcome (below)\n"
    "\n"
    "The tag holds the zone and area, the Julian date (.J), a day number (.E),\n"
    "the numbers of the mail bags MBAG???.COM in the directory (.B) and the\n"
    "city. It stays in the file and a tagged name is refused: keep an untagged\n"
    "master copy, SCHEDULE.MST, and name it in VELKTAG_MASTER.\n"
    "\n"
    "The report goes to standard output in code page 437 with CR LF line ends;\n"
    "a line on standard error says why a run wrote nothing or failed, and what\n"
    "to do. The exit status is 0 whatever happened, unless VELKTAG_EXIT_STATUS=1:\n"
    "then 0 tagged, 1 nothing written, 2 failed.\n"
    "The file's rules, every message and error number: man velktag\n";

}  // namespace

// StartAndRunSteps calls this before ConsoleStart and RunSteps; true ends the run as Answered,
// which gives status 0 even under VELKTAG_EXIT_STATUS=1.
bool AnswerHelpWord()
{
    std::string commandLine = DosCommandTail();
    // The whole tail is compared as it stands, without the trimming and capitals of
    // TakeCommandText: "--HELP" or "--help /Z1" matches nothing here and goes on to the run.
    if (commandLine == "--help" || commandLine == "-h" || commandLine == "/?") {
        ConsoleWriteAsIs(Usage);
        return true;
    }
    if (commandLine == "--version") {
        // VELKTAG_VERSION must be a macro that expands to a string literal, since the compiler
        // joins the three adjacent pieces into one text.
        ConsoleWriteAsIs("velktag " VELKTAG_VERSION "\n");
        return true;
    }
    return false;
}
