#include "run/console_output.h"

#include "host/console.h"
#include "host/dos_machine.h"

namespace {

// The machine's part of the console: the characters written since the
// last end of line; on the screen the cursor's column.
struct ConsoleColumn {
    size_t column = 0;
};

size_t& CurrentColumn()
{
    return MachinePart<ConsoleColumn>().column;
}

// A text that would not fit the rest of a partly filled line starts a new
// one; a text at column 0 is never moved, whatever its length.
bool TextMovesToNewLine(const std::string& text)
{
    size_t currentColumn = CurrentColumn();
    long columnsLeft = static_cast<long>(ConsoleWidth()) - static_cast<long>(currentColumn);
    return currentColumn != 0 && static_cast<long>(text.size()) > columnsLeft;
}

// Each printing operation is one write: the end of line that the fit rule
// puts first, the text and its own end of line go out together.
void WriteText(const std::string& text, bool endOfLine)
{
    bool lineEndBefore = TextMovesToNewLine(text);
    size_t& currentColumn = CurrentColumn();
    if (lineEndBefore)
        currentColumn = 0;
    currentColumn += text.size();
    // The screen wraps a long line; redirected output never breaks one.
    if (ConsoleIsScreen())
        currentColumn %= ConsoleWidth();
    if (endOfLine)
        currentColumn = 0;
    ConsoleWrite(text, lineEndBefore, endOfLine);
}

}  // namespace

void Print(const std::string& text)
{
    WriteText(text, false);
}

void PrintLine(const std::string& text)
{
    WriteText(text, true);
}

void Warning(const std::string& text)
{
    ConsoleBell();
    PrintLine(text);
}
