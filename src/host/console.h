// The console: standard output, the bell and the one key press.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Decides once whether standard output is the console (a terminal) and
// takes the line width: the terminal's columns (80 when it cannot be read),
// 80 for redirected output. From then on a reader gone or a file size
// limit fails a write instead of ending the program.
void ConsoleStart();
bool ConsoleIsScreen();
uint16_t ConsoleWidth();

// Writes one printed text to standard output in one write, with an end of
// line (CR LF) before it and after it when asked. Redirected output gets
// the text's bytes unchanged. On a terminal every byte of the text takes
// one character cell: it is shown as the character code page 437 shows for
// it, the control bytes 1 to 31 and 127 among them, in the terminal's
// character set, or as one stand-in character where that set has none.
// Failures are dropped.
void ConsoleWrite(const std::string& text, bool lineEndBefore, bool lineEndAfter);

// Writes bytes to standard output as they are, on a terminal too: the
// program's own texts that hold their own line ends. Failures are dropped.
// Redirected output takes no memory for it.
void ConsoleWriteAsIs(std::string_view bytes);

// Writes one line of words for the operator to standard error, ended by
// LF, whatever standard output is. Failures are dropped.
void ConsoleErrorLine(const std::string& words);

// Writes a whole line of words, its LF included, to standard error as it
// is, taking no memory: for a run that has none. Failures are dropped.
void ConsoleErrorBytes(std::string_view line);

// Function 06h with byte 7: the bell, on standard output in every case.
void ConsoleBell();

// Whether standard input and output are both terminals, so that a key
// press can be asked for.
bool ConsoleCanWaitKey();

// Waits for one key press; the terminal mode is restored afterwards.
void ConsoleWaitKey();
