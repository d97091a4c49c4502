// Waiting for a child process that a test or fuzz target started.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

// Waits until the child has ended and gives its exit status, or 128 + the
// signal that ended it. A signal to this process (libFuzzer's timer) only
// interrupts the wait, so it is made again; any other failure leaves the
// child's outcome unknown and ends this process rather than guess one.
inline int WaitForChild(pid_t child)
{
    int status = 0;
    pid_t ended;
    do
        ended = waitpid(child, &status, 0);
    while (ended < 0 && errno == EINTR);
    if (ended != child) {
        std::perror("waitpid");
        std::abort();
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
