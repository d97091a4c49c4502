// Writing new content over a file in place, as safely as that allows.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

// The in-place write of new content over the plain file open as fd (for
// reading and writing), old as ReadWholeFile gave it, in steps, so that
// the caller can look at the file once more between the reservation and
// the first byte written.
//
// CheckSizeLimit: the size limit of the process (ulimit -f) would stop a
// write part way, after old bytes were overwritten: a file that would pass
// it is refused whole (EFBIG), before anything changes.
int CheckSizeLimit(size_t size);

// ReserveLength: the disk space of the new length, holes of the old
// content included, reserved with the size kept (fallocate
// FALLOC_FL_KEEP_SIZE), so that a full disk fails with the file untouched
// and nothing is left of a reservation that fails. 0 or the errno;
// CannotReserve tells a file system that cannot (FAT).
int ReserveLength(int fd, size_t length);
bool CannotReserve(int error);

// GrowByWriting: where the file system cannot reserve, the part of a
// longer content beyond the old end is written first: it overwrites
// nothing. It starts at the old last byte, written as it is, since fusefat
// refuses a write that starts at the very end of a file (and puts this one
// elsewhere: only the descriptor opened after it reads the file right). A
// failure cuts the file back to its old size. 0 or the errno.
int GrowByWriting(int fd, const std::string& old, const std::string& content);
// Puts the old bytes and length back after a growth by writing.
void UndoGrowth(int fd, const std::string& old);

// WriteInPlace: the content written through writer, a descriptor of the
// file opened anew after the reservation (OpenAnew), the file cut to its
// length and synced; on any failure the old bytes are written back once
// and the file cut to its old length; the first failure is returned. A
// crash in the middle can leave a torn file; only a failure the program
// sees is undone here, a crash by the caller's journal
// (posix/journal_posix.h) at the next run. 0 or the errno.
int WriteInPlace(int writer, const std::string& old, const std::string& content);

// Writes all of bytes at offset: 0 or the errno. A write that stores
// nothing is a full disk.
int WriteAllAt(int fd, const char* bytes, size_t count, off_t offset);

// Reads the file open as fd from its start to its end, at most most bytes;
// info tells its status as the read began: 0 or the errno. askAgain: the
// size is asked again after the read, and what was added meanwhile read
// too (another program may be writing); without it, the size told first.
int ReadWholeFile(int fd, std::string& bytes, struct stat& info, size_t most = SIZE_MAX, bool askAgain = true);

// Whether the file open as fd holds exactly bytes, compared a piece at a
// time through a buffer on the stack: it takes no memory, so it can come
// once the new file is in place. The size is asked before and after, so a
// file another program makes longer meanwhile is not the same; no read is
// made at the end itself (see ReadWholeFile). 0 or the errno.
int HoldsExactly(int fd, const std::string& bytes, bool& same);

// Opens the file open as fd once more, as a descriptor of its own (flags
// as for open), by /proc/self/fd; without /proc, a copy of fd. 0 or the
// errno. fusefat shows each descriptor the file as it was when that
// descriptor was opened: after the file grew through one, that one reads
// wrong bytes and its later writes are lost.
int OpenAnew(int fd, int flags, int& anew);
