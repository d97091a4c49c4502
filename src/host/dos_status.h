// The answers of the host's DOS services, in DOS terms: DosStatus and its
// codes. The type is shared with the rules of the host layers, below them.
#pragma once

#include "host/portable/dos_status.h"
