// Passing a critical device error to the installed interrupt 24h handler.
#pragma once

#include "host/dos_status.h"

// Calls the installed handler with the error. The caller must already have
// released whatever its call took, because the handler may throw. When the
// handler returns, or none is installed, the answer is DosFailOnInt24.
DosStatus DosRaiseCritical(const DosCriticalError& error);
