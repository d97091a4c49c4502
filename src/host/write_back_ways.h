// The two ways of a write-back, and what both hold while they work.
#pragma once

#include <cstdint>
#include <string>

#include "host/dos_status.h"
#include "host/portable/host_files.h"
#include "host/portable/host_write_back.h"

// What a replace came to. OldBeside: the new file is in place and the old
// one stays aside, by its name there; SetAside: the old file is aside and
// the name holds nothing (the next run puts it back); InPlace: nothing was
// changed, and the content goes in place after all.
enum class Replaced : uint8_t { Done, OldBeside, SetAside, InPlace, Changed, Failed };

// What a new file beside the file came to: Ready, made, filled, given what
// the old one has and synced; NoPlace where none can be made there; NotLike
// where it cannot be given all the old one has (it is gone then); Failed,
// status says why.
enum class NewFile : uint8_t { Ready, NoPlace, NotLike, Failed };
NewFile PrepareNewFile(HostFile& file, const std::string& content, DosStatus& status);

// A new file beside the file, given what the old one has, synced and put
// in its place, only while the file there is the file read (asRead);
// status tells a failure, or one after Done or OldBeside.
Replaced ReplaceFile(HostFile& file, const std::string& content, const FileAsRead& asRead, DosStatus& status);

// The content written over the file itself, cut and synced, only while it
// is the file read; on a failure the old bytes go back.
DosStatus WriteInPlace(HostFile& file, const std::string& content, const FileAsRead& asRead);

// The new file removed unless it is at the name; one that cannot be is
// said on standard error (no DOS program sees it, the next run removes it).
void DropNewFile(HostFile& file);

// The ending signals held back for the life of the object.
struct EndingSignalsHeld {
    explicit EndingSignalsHeld(HostFile& held) : file(held) { HostHoldEndingSignals(file); }
    ~EndingSignalsHeld() { HostLetEndingSignalsGo(file); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
    HostFile& file;
};

// The rights the file was reached with, for the life of the object.
struct RightsTaken {
    explicit RightsTaken(HostFile& held) : file(held), status(HostTakeRights(file)) {}
    ~RightsTaken() { HostGiveBackRights(file); }
    RightsTaken(const RightsTaken&) = delete;
    RightsTaken& operator=(const RightsTaken&) = delete;
    HostFile& file;
    DosStatus status;
};
