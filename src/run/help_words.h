// The help words: a command line of --help, -h or /? alone shows how the
// program is used, one of --version alone its name and version.
#pragma once

// Answers a command line that is a help word, on standard output, and tells
// whether it was one; nothing is read or written then. Any other command
// line is left to the run.
bool AnswerHelpWord();
