#include "run/console_output.h"

#include "host/console.h"

// Characters written since the last end of line; on the screen the cursor's
// column.
static size_t CurrentColumn = 0;

static void EndOfLine()
{
    ConsoleWrite("\r\n");
    CurrentColumn = 0;
}

// A text that would not fit the rest of a partly filled line starts a new
// one; a text at column 0 is never moved, whatever its length.
static void FitText(const std::string& text)
{
    long columnsLeft = static_cast<long>(ConsoleWidth()) - static_cast<long>(CurrentColumn);
    if (CurrentColumn != 0 && static_cast<long>(text.size()) > columnsLeft)
        EndOfLine();
}

static void WriteText(const std::string& text)
{
    ConsoleWrite(text);
    CurrentColumn += text.size();
    // The screen wraps a long line; redirected output never breaks one.
    if (ConsoleIsScreen())
        CurrentColumn %= ConsoleWidth();
}

void Print(const std::string& text)
{
    FitText(text);
    WriteText(text);
}

void PrintLine(const std::string& text)
{
    Print(text);
    EndOfLine();
}

void Warning(const std::string& text)
{
    ConsoleBell();
    PrintLine(text);
}
