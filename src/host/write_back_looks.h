// The write-back's reads and writes of a file over the host's single calls:
// what it holds now, whether it is still the file read, and all of a
// content written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/dos_status.h"
#include "host/portable/host_files.h"
#include "host/portable/host_write_back.h"

// Writes all of bytes at offset through slot; a write that stores nothing
// is a full disk.
DosStatus WriteAllAt(HostFile& file, HostSlot slot, uint64_t offset, const char* bytes, size_t count);

// Reads the file open in slot from its start, at most most bytes. With
// askAgain the size is asked again after the read and what was added
// meanwhile read too (another program may be writing); without it, the
// size told first. No read is made at the end itself, which fusefat takes
// badly: a later write through the descriptor lands elsewhere.
DosStatus ReadWhole(HostFile& file, HostSlot slot, std::string& bytes, size_t most = SIZE_MAX,
                    bool askAgain = true);

// Whether the file open in slot holds exactly bytes, compared a piece at a
// time through a buffer on the stack, so that it can come once the new
// file is in place; the size is asked before and after.
DosStatus HoldsExactly(HostFile& file, HostSlot slot, const std::string& bytes, bool& same);

// Whether the file is as read by its identity, size and last write: the
// cheap look before anything is changed.
DosStatus LooksAsRead(HostFile& file, const FileAsRead& asRead, bool& same);

// Whether the file open in slot holds the bytes read, or, kept by its
// identity alone, its size; no memory is taken.
DosStatus HoldsBytesAsRead(HostFile& file, HostSlot slot, const FileAsRead& asRead, bool& same);

// Whether bytes read whole are the bytes read: the size alone where they
// were not kept.
bool SameBytes(const FileAsRead& asRead, const std::string& bytes);
