// What a host layer tells the operator while the run goes on: the host
// names the event and the host path it concerns, the run words it.
#pragma once

#include <string>

enum class HostNotice {
    // A torn file's old content was put back from its journal.
    JournalPutBack,
    // A journal cut short while it was written was removed (the file had
    // not been touched yet).
    JournalUnfinished,
    // A journal that does not match its file was left alone.
    JournalLeftAlone,
    // No journal could be kept: the write goes on without one.
    JournalNotKept,
    // A journal not put back stands where the new one would go.
    JournalInTheWay,
    // A journal that could not be read was left alone.
    JournalUnreadable,
    // The new file is in place, and the old one could be neither removed
    // nor put back: it stays beside it, by the name in the journal field.
    OldFileBeside,
    // The directory of the file can be changed by users other than its
    // owner, so the run refuses to work in it.
    DirectoryRefused,
};

// The host paths and the cause a notice concerns, as the host names them.
struct HostNoticeFields {
    std::string path;
    std::string journal;
    std::string cause;
};

using HostNoticeHandler = void (*)(HostNotice notice, const HostNoticeFields& fields);

// The run installs its handler once; without one a notice is dropped.
void SetHostNoticeHandler(HostNoticeHandler handler);

// Called by a host layer; never throws on its own account.
void TellHostNotice(HostNotice notice, const HostNoticeFields& fields);
