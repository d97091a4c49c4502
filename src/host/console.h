// The console: standard output, the bell and the one key press.
#pragma once

#include <cstdint>
#include <string>

// Decides once whether standard output is the console (a terminal) and
// takes the line width: the terminal's columns (80 when it cannot be read),
// 80 for redirected output. From then on SIGPIPE and SIGXFSZ are ignored.
void ConsoleStart();
bool ConsoleIsScreen();
uint16_t ConsoleWidth();

// Writes bytes to standard output. Redirected output gets them unchanged; on
// a terminal the code page 437 bytes are shown as the characters they stand
// for. Failures are dropped.
void ConsoleWrite(const std::string& bytes);

// Function 06h with byte 7: the bell, on standard output in every case.
void ConsoleBell();

// Whether standard input and output are both terminals, so that a key
// press can be asked for.
bool ConsoleCanWaitKey();

// Waits for one key press; the terminal mode is restored afterwards.
void ConsoleWaitKey();
