// The primitives each host gives the write-back, whose policy is written
// once (host/write_back.h): what the file is, its looks, the new file
// beside it and the exchange, the in-place write, the journal's places and
// plain files, the left-overs of a cut run. Each answers a DosStatus, or a
// HostStep where the policy must tell "not here" from a failure; none
// decides what comes next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/portable/dos_status.h"
#include "host/portable/host_files.h"

// The open files a write-back works through.
enum class HostSlot : uint8_t {
    File,    // the file as opened, held with its lock
    Writer,  // the file opened anew for writing (Windows: the file itself)
    Anew,    // the file opened anew: its old bytes put back, or what is on it read
    Beside,  // the new file made beside it
};

// The names a write-back works on, in the file's directory.
enum class HostName : uint8_t {
    File,    // the file's own
    Beside,  // the new file's
    Aside,   // where the exchange put the old file: the new file's name
             // (POSIX) or its backup name (Windows)
};

// A step the host may be unable to take here: NotHere changed nothing.
enum class HostStepKind : uint8_t { Done, NotHere, Failed };
struct HostStep {
    HostStepKind kind = HostStepKind::Done;
    DosStatus status{};  // when Failed; NotHere may tell a cause
};

// What decides the way: a new file put in the file's place must keep all
// that the old one has, and no step may work in another directory than
// the one the run holds.
struct HostFileFacts {
    uint32_t links = 1;
    bool elsewhere = false;      // reached through a link, where the host works in the held directory only
    bool entriesHoldDosNames = false;  // FAT: a rename would lose the names DOS programs open
    bool keepsMore = false;      // attributes or streams a new file cannot be given
    bool nameTwin = false;       // another entry of its name but for case
    bool writeTakesRights = false;  // set-ID bits or a file capability, which a write in place takes away
    bool capabilityBeyondRights = false;  // a file capability the rights the run works with may not give
    bool syncsNothing = false;   // fusefat: a sync writes nothing, so a cut keeps its writes in any order
};

DosStatus HostFactsOf(HostFile& file, HostFileFacts& facts);
// The last look's at what a write in place takes away: the writeTakesRights
// fact of the file as it is now (with capability, its capability looked
// at too; without, its bits alone), and the stamp of its last change of
// any kind, which moves with a chmod, a setcap or a write: two looks with
// one stamp saw the file unchanged between them.
struct HostRightsLook {
    bool takes = false;
    int64_t stamp = 0;
    int64_t stampFraction = 0;
};
DosStatus HostLookAtRights(HostFile& file, bool capability, HostRightsLook& look);

// The rights the file was reached with, taken until given back.
DosStatus HostTakeRights(HostFile& file);
void HostGiveBackRights(HostFile& file);

// The signals that end a run, held back until let go (then acted on).
void HostHoldEndingSignals(HostFile& file);
void HostLetEndingSignalsGo(HostFile& file);

// Everything the write-back holds let go once the new file is dropped: the
// slots but File closed, the rights given back.
void HostEndWriteBack(HostFile& file);

// The looks. NameHolds: whether the name holds the file open in slot (a
// missing name holds nothing). IdentityOf, SizeOf: the file open in slot
// as it is now.
DosStatus HostNameHolds(HostFile& file, HostName name, HostSlot slot, bool& holds);
DosStatus HostIdentityOf(HostFile& file, HostSlot slot, FileIdentity& identity);
DosStatus HostSizeOf(HostFile& file, HostSlot slot, uint64_t& size);

// Reads what one read gives, got 0 at the end; writes what one write
// takes; cuts; syncs.
DosStatus HostReadAt(HostFile& file, HostSlot slot, uint64_t offset, char* bytes, size_t count, size_t& got);
DosStatus HostWriteAt(HostFile& file, HostSlot slot, uint64_t offset, const char* bytes, size_t count, size_t& done);
DosStatus HostCutAt(HostFile& file, HostSlot slot, uint64_t length);
DosStatus HostSync(HostFile& file, HostSlot slot);

// The disk space of length reserved, the size kept; NotHere where the file
// system cannot reserve.
HostStep HostReserve(HostFile& file, HostSlot slot, uint64_t length);
// A content of size would pass the process's file size limit: DosDiskFull.
DosStatus HostFitsSizeLimit(HostFile& file, uint64_t size);

// Writer or Anew opened anew from File (writing: for writing too), and
// closed again, the close's failure answered. Beside closed is the new
// file let go where it is: the end no longer removes it.
DosStatus HostOpenAnew(HostFile& file, HostSlot slot, bool writing);
DosStatus HostCloseSlot(HostFile& file, HostSlot slot);
// The file opened for reading anew after its bytes were put back, so that
// what is read is what is on it.
DosStatus HostReopenToRead(HostFile& file);

// The replace way. MakeBeside: the new file, empty, beside the file, and
// what the end needs held; NotHere where it cannot keep everything there
// (a directory that may not be written or read, another mount). GiveOwner,
// GiveAttributes: the old file's, NotHere where the new one cannot have
// them. DropBeside: the new file removed, unless it is at the name; its
// removal's failure answered (the end then leaves it where it is).
HostStep HostMakeBeside(HostFile& file);
HostStep HostGiveOwner(HostFile& file);
HostStep HostGiveAttributes(HostFile& file);
DosStatus HostDropBeside(HostFile& file);

// Whether the old file still has what its new file was given (owner,
// group, mode, links, attributes), unchanged since the file was opened to
// be written back: another program's chmod, chown, ACL or new link would
// otherwise be undone, or parted from the name, by the replace. exchanged:
// the old file has been moved aside, which a host may count as a change.
DosStatus HostStillAsGiven(HostFile& file, bool exchanged, bool& same);

enum class HostExchangeKind : uint8_t {
    Done,            // the new file at the name, the old one aside
    NoExchangeHere,  // the file system cannot: nothing moved
    Refused,         // busy or refused with nothing moved: the content goes in place
    NameGone,        // the name holds nothing
    HalfWay,         // the old file aside, the new one still beside, the name empty
    Failed,          // nothing moved
};
struct HostExchange {
    HostExchangeKind kind = HostExchangeKind::Done;
    DosStatus status{};  // for HalfWay and Failed
};

// Puts the new file at the name and the old one aside, in one step where
// the host can; ExchangeBack puts the old one back at the name. MoveIn:
// the file at from renamed to the name, over what is there only where
// replace; NotHere where the name is a mount of its own.
HostExchange HostExchangeWithName(HostFile& file);
DosStatus HostExchangeBack(HostFile& file);
HostStep HostMoveIn(HostFile& file, HostName from, bool replace);
DosStatus HostRemoveName(HostFile& file, HostName name);
// Makes the directory's entries durable; a file system that cannot sync a
// directory keeps them its own way and answers DosOk.
DosStatus HostSyncDirectory(HostFile& file);

// Paths for what is said: the file's, and the host name of a name.
std::string HostPathForWords(HostFile& file);
std::string HostNameForWords(HostFile& file, HostName name);

// A directory that the write-back keeps files in: the file's own (its
// journal, the left-overs of a cut replace) or the user's state directory.
struct HostPlace;
struct HostPlaceCloser {
    void operator()(HostPlace* place) const;
};
using OwnedHostPlace = std::unique_ptr<HostPlace, HostPlaceCloser>;

// Beside the name the file was found by (its journal), with the name's
// host spelling; beside the file itself (a replace's new file); the
// user's state directory, made where missing when make, its files worked
// on with the run's own rights (cause: the host's words for a failure);
// the directory of a name whose last part is missing, with that part.
DosStatus HostJournalPlace(HostFile& file, OwnedHostPlace& place, std::string& name);
DosStatus HostReplacePlace(HostFile& file, OwnedHostPlace& place, std::string& name);
DosStatus HostStatePlace(HostFile& file, bool make, OwnedHostPlace& place, std::string& cause);
DosStatus HostPlaceOfMissing(const std::string& completedName, OwnedHostPlace& place, std::string& lastPart);

// The file read locked against writers and against another mend, before
// any journal of it is looked at: LockConflict when a run writing it (or
// a program reading it under a lock) has it. Held until the file is
// reopened or locked to be read.
DosStatus HostLockToMend(HostFile& file);

// A plain file of a place, made new (never through what is there, never
// a link followed), written, synced and closed, its directory synced;
// nothing left on a failure.
enum class HostMadeKind : uint8_t { Made, AlreadyThere, NotWritable, Failed };
struct HostMade {
    HostMadeKind kind = HostMadeKind::Made;
    DosStatus status{};
    std::string cause;  // the host's words for the failure
};
HostMade HostMakeIn(HostPlace& place, const std::string& name, const std::string& bytes);

// A plain file of a place read whole, if it holds at most most bytes:
// Unreadable for one that may not be read, NotARunsOwn for what a run
// never makes there (no plain file, never followed nor opened; more than
// one link; a mode that lets others read or write it; on Windows another
// entry than the place's own of that name), TooLarge for a longer one
// (never read); cause: the host's words for what it is. byAnother: its
// owner is neither root nor the user whose rights the run uses in the
// place (cause: the host's words for its owner).
enum class HostFoundKind : uint8_t { Read, Missing, Unreadable, NotARunsOwn, TooLarge, Failed };
struct HostFound {
    HostFoundKind kind = HostFoundKind::Read;
    DosStatus status{};
    std::string cause;
    bool byAnother = false;
};
HostFound HostReadIn(HostPlace& place, const std::string& name, size_t most, std::string& bytes);

// Removes a file of a place and syncs the directory: the removal's
// failure answered (cause: the host's words for it).
DosStatus HostRemoveIn(HostPlace& place, const std::string& name, std::string& cause);
std::string HostPathForWordsIn(HostPlace& place, const std::string& name);

// Whether the host path a journal of the place names surely holds
// nothing (no such entry, or no such directory on the way), looked at with
// the place's rights; a look that fails otherwise answers false.
bool HostPathIsGone(HostPlace& place, const std::string& path);

// The names of a place that hold marker.
DosStatus HostListIn(HostPlace& place, const std::string& marker, std::vector<std::string>& names);

// What the next run found of a left-over. Done: proven the run's own
// and removed, or moved to a name that held nothing. Gone: not there, or
// the name to move it to holds something: nothing done. Held: a process
// holds it, as a run holds its files. NotItsOwn: nothing proves it a
// run's: no plain file, not the entry of its own name in the place (a
// link), more than one link, or another owner than the file named like
// (nor the one the run makes files as). Refused: the run may not remove
// it (cause: the host's words).
enum class HostLeftOverKind : uint8_t { Done, Gone, Held, NotItsOwn, Refused, Failed };
struct HostLeftOver {
    HostLeftOverKind kind = HostLeftOverKind::Done;
    DosStatus status{};  // when Failed
    std::string cause;   // when Refused
};

// A left-over of a run that is gone, proven so, then removed, or moved to
// a name that holds nothing. like: the file of the place whose owner it
// must have; empty where any owner may be its (a making's new file has
// its model's).
HostLeftOver HostRemoveLeftOver(HostPlace& place, const std::string& name, const std::string& like);
HostLeftOver HostMoveLeftOver(HostPlace& place, const std::string& from, const std::string& to,
                              const std::string& like);
// The same proof, with nothing done: Done where it is a gone run's own.
HostLeftOver HostLookAtLeftOver(HostPlace& place, const std::string& name, const std::string& like);
