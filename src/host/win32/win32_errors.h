// From GetLastError to DOS answers.
#pragma once

#include <cstdint>

#include "host/portable/host_failures.h"

// The DOS meaning of a Win32 error after a failed call: the answer of its
// class of failure, so a failure means the same on both hosts. A sharing
// or lock violation, which has no class of its own, is DosAccessDenied
// with extended DosSharingViolation or DosLockViolation.
DosStatus FailureForWin32Error(uint32_t error, HostCall call, bool characterDevice = false);
