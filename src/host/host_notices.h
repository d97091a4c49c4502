// What a host layer tells the operator while the run goes on: the host
// names the event and the host path it concerns, the run words it.
#pragma once

#include <string>

enum class HostNotice {
    // The journal of an in-place write that was cut short put the old
    // content back before this run.
    JournalPutBack,
    // A journal that does not match its file was left alone.
    JournalLeftAlone,
    // The directory of the file can be changed by users other than its
    // owner, so the run refuses to work in it.
    DirectoryRefused,
};

using HostNoticeHandler = void (*)(HostNotice notice, const std::string& hostPath);

// The run installs its handler once; without one a notice is dropped.
void SetHostNoticeHandler(HostNoticeHandler handler);

// Called by a host layer; never throws on its own account.
void TellHostNotice(HostNotice notice, const std::string& hostPath);
