// Writing new content over a file in place, as safely as that allows.
#pragma once

#include <sys/stat.h>

#include <string>

// Replaces the content of the plain file open as fd (for reading and
// writing), old as ReadWholeFile gave it, by content. The new length is
// reserved before the first old byte is overwritten, so a full disk or the
// file size limit fails with the file untouched. Then the content is
// written, the file cut to its length and synced. On any failure the old
// bytes are written back once and the file cut to its old length; the
// first failure is returned. 0 or the errno.
//
// The content is written through a descriptor opened anew after the
// reservation (OpenAnew). A crash in the middle can leave a torn file; only
// a failure the program sees is undone here, a crash by the caller's
// journal (posix/journal_posix.h) at the next run.
int WriteInPlace(int fd, const std::string& old, const std::string& content);

// Reads the file open as fd from its start to the size it has now, which
// info tells with the rest of its status: 0 or the errno.
int ReadWholeFile(int fd, std::string& bytes, struct stat& info);

// Opens the file open as fd once more, as a descriptor of its own (flags
// as for open), by /proc/self/fd; without /proc, a copy of fd. 0 or the
// errno. fusefat shows each descriptor the file as it was when that
// descriptor was opened: after the file grew through one, that one reads
// wrong bytes and its later writes are lost.
int OpenAnew(int fd, int flags, int& anew);
