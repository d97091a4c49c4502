// The program's whole control flow, from the first empty line to the exit.
#pragma once

// Runs once; every way out ends with exit status 0.
void RunSequence();
