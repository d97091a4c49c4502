// What a host layer tells the operator while the run goes on: the host
// names the words (runtime/sysop_words.h, where each notice is one row) and
// the host paths they concern; the run fills them in and shows them.
#pragma once

#include <string>

#include "runtime/sysop_words.h"

// The host paths and the cause a notice concerns, as the host names them:
// the words' {path}, {journal} and {cause}.
struct HostNoticeFields {
    std::string path;
    std::string journal;
    std::string cause;
};

// A notice is the words it says. The write-back still names them so.
using HostNotice = Say;

using HostNoticeHandler = void (*)(Say notice, const HostNoticeFields& fields);

// The run installs its handler once, at its start, as it sets up the
// console; without one a notice is dropped.
void SetHostNoticeHandler(HostNoticeHandler handler);

// Called by a host layer; never throws on its own account.
void TellHostNotice(Say notice, const HostNoticeFields& fields);
