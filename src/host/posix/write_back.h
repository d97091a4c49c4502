// A file open on POSIX, behind the portable HostFile, with what its
// write-back's primitives (portable/host_write_back.h) work on: every step
// relative to the directory held, with the rights the file was reached
// with.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "host/dos_status.h"
#include "host/portable/host_failures.h"
#include "host/portable/host_files.h"
#include "host/posix/file_identity.h"
#include "host/posix/held_signals.h"
#include "host/posix/owned.h"
#include "host/posix/owner_identity.h"

struct HostFile {
    OwnedFd fd;                // the file: read, created, or written back, with its lock
    HostCall failing = HostCall::Open;  // what a failure of its calls means: the open's, a write's, the write-back's
    bool noted = false;        // read or written back: the fields below are set
    bool madeLike = false;     // fd is the model of a new file to be made at name
    struct statx target {};    // the file as opened (the model: with the bits the new file gets)
    OwnedFd directoryFd;       // its directory, held: every step there is relative to it
    std::string name;          // the file's name there
    std::string renameTo;      // name, or the directory's spelling of it where case is ignored
    bool throughLink = false;  // name is a symbolic link to the file
    DirectoryIdentity identity;           // the rights the file was reached with
    std::optional<OwnerRights> rights;    // taken by HostTakeRights
    std::optional<HeldSignals> signals;   // held by HostHoldEndingSignals
    OwnedFd writer;            // Writer: the file opened anew
    OwnedFd anew;              // Anew
    OwnedFd syncFd;            // the directory opened for its sync after the exchange
    OwnedFd beside;            // the new file, with the exclusive locks until the end
    std::string besideName;
    bool besideInPlace = false;  // the new file is at the name: never removed again
    mode_t besideMode = 0;       // its bits, as made
    GivenExtras given;           // what it was given of the old file beyond owner, group and bits
};

// Takes note of the plain file just opened as file.fd, found as name in the
// directory directoryFd (copied, not taken over) with the rights of
// identity. Makes nothing.
DosStatus NoteFileOpened(HostFile& file, int directoryFd, const std::string& name, bool throughLink,
                         const DirectoryIdentity& identity);

// The identity of a file by its status.
FileIdentity IdentityOf(const struct stat& info);

// The answer of a failed call of the file's.
DosStatus FailureOf(const HostFile& file, int error);

// The path of a file or directory as the kernel knows it through fd, for
// what is said only; name where /proc is not there.
std::string PathForWords(int fd, const std::string& name);
