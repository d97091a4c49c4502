// The signals that end a run, held back while a file is neither its old
// nor its new self.
#pragma once

#include <signal.h>

// Blocks SIGTERM, SIGINT, SIGHUP and SIGQUIT for the life of the object;
// one that came meanwhile is acted on when it goes.
struct HeldSignals {
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

    sigset_t before {};
    bool held = false;
};
