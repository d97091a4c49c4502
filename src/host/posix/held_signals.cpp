/*
 * Saves the signal mask while blocking more, and puts it back at destruction.
 */
#include "host/posix/held_signals.h"

#include "host/posix/posix_calls.h"

HeldSignals::HeldSignals()
{
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        sigaddset(&ending, signal);
    held = SysBlockSignals(ending, before) == 0;
}

HeldSignals::~HeldSignals()
{
    // After a failed block, before holds no saved mask.
    if (held)
        SysRestoreSignals(before);
}
