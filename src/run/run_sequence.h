// The program's whole control flow, from the first empty line to the exit.
#pragma once

// Runs once and gives the exit status: 0 on every way out, unless
// VELKTAG_EXIT_STATUS=1 asks for 0 tagged, 1 nothing written (a refusal or
// a silent end), 2 failed.
int RunSequence();
