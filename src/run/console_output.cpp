#include "run/console_output.h"

#include "host/console.h"

// Characters written since the last end of line; on the screen the cursor's
// column.
static size_t CurrentColumn = 0;

// A text that would not fit the rest of a partly filled line starts a new
// one; a text at column 0 is never moved, whatever its length.
static bool TextMovesToNewLine(const std::string& text)
{
    long columnsLeft = static_cast<long>(ConsoleWidth()) - static_cast<long>(CurrentColumn);
    return CurrentColumn != 0 && static_cast<long>(text.size()) > columnsLeft;
}

// Each printing operation is one write: the end of line that the fit rule
// puts first, the text and its own end of line go out together.
static void WriteText(const std::string& text, bool endOfLine)
{
    bool lineEndBefore = TextMovesToNewLine(text);
    if (lineEndBefore)
        CurrentColumn = 0;
    CurrentColumn += text.size();
    // The screen wraps a long line; redirected output never breaks one.
    if (ConsoleIsScreen())
        CurrentColumn %= ConsoleWidth();
    if (endOfLine)
        CurrentColumn = 0;
    ConsoleWrite(text, lineEndBefore, endOfLine);
}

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
