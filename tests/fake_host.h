// A host of the test's own under the write-back's policy: its primitives
// (host/portable/host_write_back.h) work on one directory and a state
// directory in memory, and a planned call fails or cuts the run, so that
// each step's failure and each moment of a crash is a row of a table that
// runs on both hosts in a millisecond.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/portable/dos_status.h"
#include "host/portable/host_files.h"
#include "runtime/sysop_words.h"

// A file: its bytes, its number, its last write; held while a run that is
// not cut has it open (its lock, its share mode); its changes of owner,
// mode, links or attributes, counted.
struct FakeInode {
    std::string bytes;
    uint64_t number = 0;
    int64_t written = 0;
    bool held = false;
    int metadata = 0;
};
using FakeFile = std::shared_ptr<FakeInode>;
using FakeDirectory = std::map<std::string, FakeFile>;

// The two hosts' ways of putting the new file at the name: POSIX exchanges
// the two names in one step; Windows' ReplaceFileW moves the old file to
// its backup name, then the new one to the name.
enum class FakeKind { Posix, Windows };

struct FakeDisk {
    FakeKind kind = FakeKind::Posix;
    uint32_t links = 1;         // another name makes the file go in place
    FakeDirectory names;        // the BBS directory
    FakeDirectory state;        // the user's state directory
    bool besideWritable = true;  // the BBS directory may be written: a journal, a new file
    bool exchanges = true;       // the file system exchanges two names (POSIX)
    bool reserves = true;        // it reserves a length

    // The plan: the when-th call of each primitive named fails with failure
    // (a failing disk); the cutAt-th call of all (from 1) cuts the run,
    // thrown as FakeCut.
    std::map<std::string, std::vector<int>> failing;
    DosStatus failure = DosStatus{DosFailOnInt24, DosFailOnInt24, {CriticalGeneralFailure, true, 0x1F}, 0};
    int cutAt = 0;
    // Another program's change, made once the when-th call of raceAfter
    // is done.
    std::string raceAfter;
    int raceWhen = 1;
    std::function<void(FakeDisk&)> race;
    bool racing = false;

    // What the runs did: each call by its name, and the words they said.
    std::vector<std::string> calls;
    std::map<std::string, int> counts;
    std::vector<Say> notices;

    uint64_t nextNumber = 100;
    int64_t clock = 1;
};

// The cut of a run at a planned call: whatever it held is let go.
struct FakeCut {};

// The disk the fake primitives work on, for the life of the object; its
// notices are kept.
struct FakeHostOn {
    explicit FakeHostOn(FakeDisk& disk);
    ~FakeHostOn();
    FakeHostOn(const FakeHostOn&) = delete;
    FakeHostOn& operator=(const FakeHostOn&) = delete;
};

// Opens the file at name in the BBS directory, as the host's open does:
// DosFileNotFound when the name holds nothing.
DosStatus FakeOpen(FakeDisk& disk, const std::string& name, bool writingBack, OwnedHostFile& file,
                   FileIdentity& identity);

// After a cut: nothing is held any more.
void LetGoOfAll(FakeDisk& disk);

// A file of the BBS directory, made.
void FakePut(FakeDisk& disk, const std::string& name, const std::string& bytes);

// The bytes at a name, or "(none)".
std::string FakeBytesAt(const FakeDirectory& directory, const std::string& name);
