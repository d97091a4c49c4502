// The one interrupt 24h handler of the process.
#include "host/portable/dos_critical.h"

namespace {

DosCriticalHandler installedHandler = nullptr;

}  // namespace

void DosSetCriticalHandler(DosCriticalHandler handler)
{
    installedHandler = handler;
}

DosStatus DosRaiseCritical(const DosCriticalError& error)
{
    if (installedHandler)
        installedHandler(error);
    // The handler answered "fail", as a handler that returns does.
    return DosAnswer(DosFailOnInt24);
}
