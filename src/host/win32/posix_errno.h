// The errno names of the host error table (host_errors.cpp) that the
// Windows C runtime lacks. The Win32 layer answers its failures through
// that table, so each gets a value of its own above the runtime's.
#pragma once

#include <cerrno>

#ifndef EDQUOT
#define EDQUOT 2001
#endif
#ifndef ENOMEDIUM
#define ENOMEDIUM 2002
#endif
#ifndef EMEDIUMTYPE
#define EMEDIUMTYPE 2003
#endif
