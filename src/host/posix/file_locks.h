// The locks that other programs see on a file: a record lock of the open
// file (fcntl F_OFD_SETLK) and a flock(2) lock, so that a program that
// takes either waits for the run; and the flock(2) lock of its directory,
// which a shell script takes through flock(1).
#pragma once

// Locks the whole file open as fd, shared or exclusive, without waiting:
// 0, EAGAIN when another process holds a lock in the way, or the errno of
// another failure. A file system without locks answers 0: nobody there
// can wait on one. The record lock belongs to the open file, so closing
// another descriptor of the file (a write through one opened anew) keeps
// it; both go with the last descriptor of this open.
int LockForOthers(int fd, bool exclusive);

// Locks the file open to read as fd against writers and other mends,
// without waiting: a shared record lock (the strongest a descriptor open
// to read can have, and a run writing holds an exclusive one) and an
// exclusive flock(2) lock, where the file system gives one to such a
// descriptor (NFS does not). Answers as LockForOthers does; converted to
// the reader's locks by LockForOthers(fd, false).
int LockToMend(int fd);

// Locks the directory open as fd (O_RDONLY), exclusive, without waiting:
// flock(2) alone, the one lock a directory can have. Answers as
// LockForOthers does; where the directory cannot have it (NFS), 0.
int LockDirectoryForOthers(int fd);

// Lets the locks of the file open as fd go before it is closed: the record
// lock is the open file's, so a descriptor that a failed close left open
// would otherwise keep it against the run's own write-back.
void UnlockForOthers(int fd);
