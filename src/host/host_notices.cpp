/*
 * Forwards notices synchronously to a single handler kept in a file-local pointer.
 */
#include "host/host_notices.h"

namespace {

HostNoticeHandler installedHandler = nullptr;

}  // namespace

void SetHostNoticeHandler(HostNoticeHandler handler)
{
    // Replaces any earlier handler; nullptr uninstalls it.
    installedHandler = handler;
}

void TellHostNotice(Say notice, const HostNoticeFields& fields)
{
    if (installedHandler != nullptr)
        installedHandler(notice, fields);
}
