#include "run/console_output.h"

#include "host/console.h"

namespace {

// Characters written since the last end of line; on the screen the cursor's
// column.
size_t currentColumn = 0;

// A text that would not fit the rest of a partly filled line starts a new
// one; a text at column 0 is never moved, whatever its length.
bool TextMovesToNewLine(const std::string& text)
{
    long columnsLeft = static_cast<long>(ConsoleWidth()) - static_cast<long>(currentColumn);
    return currentColumn != 0 && static_cast<long>(text.size()) > columnsLeft;
}

// Each printing operation is one write: the end of line that the fit rule
// puts first, the text and its own end of line go out together.
void WriteText(const std::string& text, bool endOfLine)
{
    bool lineEndBefore = TextMovesToNewLine(text);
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
