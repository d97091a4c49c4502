// Reading a file through a descriptor, whole, and opening it anew.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Reads the file open as fd from its start to the size it has, at most
// most bytes: 0 or the errno.
int ReadAllOf(int fd, std::string& bytes, size_t most = SIZE_MAX);

// Opens the file open as fd once more, as a descriptor of its own (flags
// as for open), by /proc/self/fd; without /proc, a copy of fd. 0 or the
// errno. fusefat shows each descriptor the file as it was when that
// descriptor was opened: after the file grew through one, that one reads
// wrong bytes and its later writes are lost.
int OpenAnew(int fd, int flags, int& anew);
