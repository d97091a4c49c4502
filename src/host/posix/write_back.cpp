// The write-back of an existing file. A synced new file exchanged with
// the old one can never tear it, so that way is taken wherever the new
// file keeps everything the old one had; elsewhere the file itself is
// written, in place, which keeps it all by nature. Every step is relative
// to the held directory, and nothing is written before the file there is
// seen to be the file read.
#include "host/posix/write_back.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <new>

#include "host/host_notices.h"
#include "host/portable/dos_chars.h"
#include "host/portable/lookup_rules.h"
#include "host/posix/directory_listing.h"
#include "host/posix/file_identity.h"
#include "host/posix/file_locks.h"
#include "host/posix/held_signals.h"
#include "host/posix/posix_errors.h"
#include "host/posix/in_place.h"
#include "host/posix/journal_posix.h"
#include "host/posix/owned.h"
#include "host/posix/posix_calls.h"
#include "host/posix/volume_kind.h"

namespace {

// Six letters or digits, different from process to process and from call
// to call; O_EXCL makes a clash harmless.
std::string RandomSuffix()
{
    static uint64_t state = 0;
    if (state == 0) {
        timespec now {};
        SysRealTime(now);
        uint64_t here = reinterpret_cast<uintptr_t>(&now);
        state = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^ here;
    }
    static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t mixed = state;
        mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
        mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBull;
        mixed ^= mixed >> 31;
        suffix += Alphabet[mixed % (sizeof Alphabet - 1)];
    }
    return suffix;
}

// Creates the new file beside the target: ".SCHEDULE.BBS.velktag-XXXXXX".
// The leading dot gives it no DOS form, so the program never sees it. It
// is readable too, so that its content can still go in place. 0 and the
// descriptor, or the errno.
int CreateNewFile(WriteBack& writeBack)
{
    // Appended piece by piece: g++ 12 warns falsely about "." + string at -O3.
    std::string prefix(1, '.');
    prefix.append(writeBack.renameTo, 0, 200);
    prefix.append(".velktag-");
    for (int attempt = 0; attempt < 100; ++attempt) {
        writeBack.newName = prefix + RandomSuffix();
        int error = SysOpenAt(writeBack.directoryFd.fd, writeBack.newName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW,
                              0600, writeBack.newFd.fd);
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

// A new entry that is simply not allowed: no failure, only no new file.
bool NotAllowed(int error)
{
    return error == EACCES || error == EPERM;
}

// Removes the new file, unless it is in the file's place: the write goes
// in place or not at all. It is closed, and its locks let go, only once it
// is gone, so that a program waiting on it then finds the name's own file.
// A new file that cannot be removed has no DOS form and troubles nothing.
void DropReplacement(WriteBack& writeBack)
{
    if (writeBack.newFd.fd >= 0) {
        if (!writeBack.newInPlace)
            SysUnlinkAt(writeBack.directoryFd.fd, writeBack.newName);
        writeBack.newFd = OwnedFd{};
    }
    writeBack.syncFd = OwnedFd{};
}

// Whether the file is on its directory's mount. A single file mounted onto
// its name (a bind mount) cannot be renamed over. Where the host does not
// tell mounts apart, the rename's own EBUSY says so later.
bool OnDirectorysMount(const WriteBack& writeBack, int& error)
{
    struct statx directory {};
    if ((error = SysFileStatx(writeBack.directoryFd.fd, STATX_MNT_ID, directory)) != 0)
        return false;
    if (!(directory.stx_mask & STATX_MNT_ID) || !(writeBack.target.stx_mask & STATX_MNT_ID))
        return true;
    return directory.stx_mnt_id == writeBack.target.stx_mnt_id;
}

// The name with the case of its letters turned round.
std::string InOtherCase(const std::string& name)
{
    std::string turned = name;
    for (char& c : turned) {
        if (DosUpperCase(c) != c)
            c = DosUpperCase(c);
        else if (IsDosLetter(c))
            c = static_cast<char>(c - 'A' + 'a');
    }
    return turned;
}

// The entry of the directory that is name but for the case of its letters,
// when name itself is not there and exactly one such is: empty otherwise.
// 0 or the errno; refused: the directory may not be listed.
int EntrySpeltOtherwise(int directoryFd, const std::string& name, std::string& stored, bool& refused)
{
    stored.clear();
    OwnedListing listing;
    if (int error = OpenListingOf(directoryFd, std::string(), listing)) {
        refused = NotAllowed(error);
        return error;
    }
    Candidates found;
    int error = 0;
    for (;;) {
        const dirent* entry = nullptr;
        error = SysReadDirectory(listing.listing, entry);
        if (entry == nullptr)
            break;
        OfferCandidate(entry->d_name, name, "", found);
    }
    if (found.exact.empty() && found.sameNames == 1)
        stored = found.sameName;
    return error;
}

// A file system that ignores case (FAT) finds the file under the spelling
// looked up, and a rename would store that spelling: the rename goes to the
// one the directory has. Such a file system is told by the name in the
// other case reaching an entry. 0 or the errno; refused as for
// EntrySpeltOtherwise.
int KeepStoredSpelling(WriteBack& writeBack, bool& refused)
{
    std::string other = InOtherCase(writeBack.name);
    if (other == writeBack.name)
        return 0;
    struct stat info {};
    if (int error = SysLinkStatAt(writeBack.directoryFd.fd, other, info))
        return error == ENOENT ? 0 : error;
    std::string stored;
    if (int error = EntrySpeltOtherwise(writeBack.directoryFd.fd, writeBack.name, stored, refused))
        return error;
    if (!stored.empty())
        writeBack.renameTo = stored;
    return 0;
}

// Makes the new file and gives it the owner and group. False with error
// 0: the new file cannot keep everything, and the write goes in place.
bool PrepareRename(WriteBack& writeBack, int& error)
{
    // Opened before the exchange, so that no refusal can come once the
    // file is replaced.
    if (int failure = SysOpenAt(writeBack.directoryFd.fd, ".", O_RDONLY | O_DIRECTORY, 0, writeBack.syncFd.fd)) {
        // A directory that can be written but not read (733) cannot be synced.
        error = NotAllowed(failure) ? 0 : failure;
        return false;
    }
    if (!OnDirectorysMount(writeBack, error))
        return false;
    bool refused = false;
    if (int failure = KeepStoredSpelling(writeBack, refused)) {
        // A spelling that may not be listed cannot be kept by a rename.
        error = refused ? 0 : failure;
        return false;
    }

    if (int failure = CreateNewFile(writeBack)) {
        // A directory of another user, the file writable in it.
        error = NotAllowed(failure) ? 0 : failure;
        return false;
    }
    // Locked before anyone can open it by the name, and held until the run
    // is done: a program that opens the name after the exchange waits.
    // One that has taken it even so holds the file: it goes in place.
    if (int failure = LockForOthers(writeBack.newFd.fd, true)) {
        error = failure == EAGAIN || NotAllowed(failure) ? 0 : failure;
        return false;
    }
    error = GiveOwnerAndGroup(writeBack.newFd.fd, writeBack.target, writeBack.newMode);
    if (error == 0)
        return true;
    // An owner or group that cannot be given: the file keeps its own.
    if (!IsDeviceFailure(error))
        error = 0;
    return false;
}

// Releases all the write-back holds (the file stays with its owner).
void LetGo(WriteBack& writeBack)
{
    DropReplacement(writeBack);
    writeBack.directoryFd = OwnedFd{};
}

// Releases everything, then answers the failure.
DosStatus Fail(WriteBack& writeBack, int error)
{
    LetGo(writeBack);
    return FailureForErrno(error, HostCall::Finish);
}

// OldBeside: the new file is in place, and the old one could be neither
// removed nor put back; it stays under the new one's name.
enum class Renamed { Done, OldBeside, InPlace, Changed, Failed };

// The new file could not keep everything after all: the content goes in
// place.
Renamed TurnToInPlace(WriteBack& writeBack)
{
    DropReplacement(writeBack);
    return Renamed::InPlace;
}

// The identity the file must have: the file read's, or for a file not
// read, the one opened.
bool IsTheFile(const WriteBack& writeBack, const struct stat& now)
{
    const FileAsRead& read = *writeBack.asRead;
    if (read.known)
        return SameFile(IdentityOf(now), read.identity);
    dev_t opened = makedev(writeBack.target.stx_dev_major, writeBack.target.stx_dev_minor);
    return now.st_dev == opened && now.st_ino == writeBack.target.stx_ino;
}

// Whether the file opened is the one read, of the size and modification
// time it had: a cheap look before anything is changed.
bool LooksAsRead(const WriteBack& writeBack, int& error)
{
    struct stat now {};
    if ((error = SysFileStat(writeBack.targetFd, now)) != 0)
        return false;
    if (!writeBack.asRead->known)
        return IsTheFile(writeBack, now);
    return IdentityOf(now) == writeBack.asRead->identity;
}

// Whether name in the directory holds the file: looked up anew, since
// another program may have put a file of its own there. A file taken away
// is changed too. Looked up by the spelling it was found by: fusefat tells
// the same file by two spellings apart.
bool NameHoldsTheFile(const WriteBack& writeBack, const std::string& name, bool follow, int& error)
{
    struct stat now {};
    int directoryFd = writeBack.directoryFd.fd;
    error = follow ? SysStatAt(directoryFd, name, now) : SysLinkStatAt(directoryFd, name, now);
    if (error != 0) {
        if (error == ENOENT)
            error = 0;
        return false;
    }
    return IsTheFile(writeBack, now);
}

// Whether bytes, read from a file through its handle to its end, are the
// bytes read: the size alone where they were not kept.
bool SameBytes(const FileAsRead& read, const std::string& bytes)
{
    if (!read.known)
        return true;
    if (!read.bytesKept)
        return bytes.size() == read.identity.size;
    return bytes == read.bytes;
}

// Whether the file open as fd still holds the bytes read, or, kept by its
// identity alone, its size. It takes no memory: it comes after the
// exchange.
bool HoldsBytesAsRead(const WriteBack& writeBack, int fd, int& error)
{
    const FileAsRead& read = *writeBack.asRead;
    if (!read.known)
        return true;
    bool same = false;
    if (read.bytesKept) {
        error = HoldsExactly(fd, read.bytes, same);
        return error == 0 && same;
    }
    struct stat now {};
    if ((error = SysFileStat(fd, now)) != 0)
        return false;
    return static_cast<uint64_t>(now.st_size) == read.identity.size;
}

// Exchange and rename of the new file with the name: each time, the new
// file is in place or not.
int Exchange(WriteBack& writeBack)
{
    int error = SysRenameAt(writeBack.directoryFd.fd, writeBack.newName, writeBack.renameTo, RENAME_EXCHANGE);
    if (error == 0)
        writeBack.newInPlace = !writeBack.newInPlace;
    return error;
}

bool CannotExchange(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// What came out of the exchange is not the file read, byte for byte: it
// goes back under its name, and the new file, found back under its own,
// is removed.
Renamed ExchangeBack(WriteBack& writeBack, int& error)
{
    // Failing, the old file stays under the new one's name: never removed.
    if ((error = Exchange(writeBack)) != 0)
        return Renamed::OldBeside;
    // Only what is seen to be the new file is removed, its lock held until
    // it is gone.
    struct stat fresh {}, there {};
    bool ours = SysFileStat(writeBack.newFd.fd, fresh) == 0 &&
                SysLinkStatAt(writeBack.directoryFd.fd, writeBack.newName, there) == 0 &&
                fresh.st_dev == there.st_dev && fresh.st_ino == there.st_ino;
    if (ours)
        SysUnlinkAt(writeBack.directoryFd.fd, writeBack.newName);
    writeBack.newFd = OwnedFd{};
    return Renamed::Changed;
}

// Where the file system cannot exchange: the last look immediately before
// a plain rename, which leaves the window between the two.
Renamed RenameOver(WriteBack& writeBack, int& error)
{
    if (!NameHoldsTheFile(writeBack, writeBack.name, false, error) ||
        !HoldsBytesAsRead(writeBack, writeBack.targetFd, error))
        return error == 0 ? Renamed::Changed : Renamed::Failed;
    if ((error = SysRenameAt(writeBack.directoryFd.fd, writeBack.newName, writeBack.renameTo, 0)) == 0) {
        writeBack.newInPlace = true;
        return Renamed::Done;
    }
    // A file mounted onto its name, where the mounts were not told apart.
    if (error == EBUSY)
        return TurnToInPlace(writeBack);
    return Renamed::Failed;
}

// Exchanges the new file with the name, then checks that what came out
// is the file read, its bytes unchanged; the old file is removed only then.
Renamed ExchangeWithName(WriteBack& writeBack, int& error)
{
    error = Exchange(writeBack);
    if (CannotExchange(error))
        return RenameOver(writeBack, error);
    if (error == EBUSY)
        return TurnToInPlace(writeBack);
    if (error != 0)
        return Renamed::Failed;
    // From here to the end nothing takes memory or a descriptor.
    int checkError = 0;
    if (!NameHoldsTheFile(writeBack, writeBack.newName, false, checkError) ||
        !HoldsBytesAsRead(writeBack, writeBack.targetFd, checkError)) {
        Renamed back = ExchangeBack(writeBack, error);
        if (back == Renamed::Changed && checkError != 0) {
            error = checkError;
            return Renamed::Failed;
        }
        return back;
    }
    // The old file, now under the new one's name, is removed; one that
    // cannot be goes back, so that nothing is left beside the file.
    if ((checkError = SysUnlinkAt(writeBack.directoryFd.fd, writeBack.newName)) != 0) {
        if (ExchangeBack(writeBack, error) == Renamed::OldBeside)
            return Renamed::OldBeside;
        error = checkError;
        return Renamed::Failed;
    }
    return Renamed::Done;
}

// Syncs the new file and puts it in the file's place, once it has the old
// one's bits, attributes and flags. Done (or OldBeside) also when the file
// is in place but the directory's sync failed: error then tells.
Renamed Replace(WriteBack& writeBack, int& error)
{
    error = GiveModeAndAttributes(writeBack.newFd.fd, writeBack.newMode, writeBack.targetFd, writeBack.target);
    if (error == 0)
        error = GiveFlags(writeBack.newFd.fd, writeBack.targetFd);
    if (error != 0 && !IsDeviceFailure(error))
        return TurnToInPlace(writeBack);
    if (error == 0)
        error = SysSync(writeBack.newFd.fd);
    if (error != 0)
        return Renamed::Failed;
    if (!NameHoldsTheFile(writeBack, writeBack.name, false, error) || !LooksAsRead(writeBack, error))
        return error == 0 ? Renamed::Changed : Renamed::Failed;

    Renamed done = Renamed::Failed;
    {
        HeldSignals held;
        done = ExchangeWithName(writeBack, error);
    }
    if (done != Renamed::Done && done != Renamed::OldBeside)
        return done;
    // The new content is in place now; only its durability is in question.
    // The new file is synced: its close, at the end, can lose nothing.
    int synced = SysSync(writeBack.syncFd.fd);
    // A file system that cannot sync a directory keeps it its own way.
    if (error == 0 && synced != EINVAL)
        error = synced;
    return done;
}

// The last look before the first byte written in place: the name holds
// the file, and the file, read through fd to its end, holds the bytes read.
bool StillTheFileRead(const WriteBack& writeBack, int fd, const std::string& old, int& error)
{
    if (!NameHoldsTheFile(writeBack, writeBack.name, writeBack.throughLink, error))
        return false;
    std::string now;
    struct stat info {};
    if ((error = ReadWholeFile(fd, now, info, old.size() + 1)) != 0)
        return false;
    return now == old && SameBytes(*writeBack.asRead, now);
}

// After a failed write in place: whether the old bytes are back, as far as
// the file can still be read. A file that cannot be read is not known to be.
bool HoldsOldBytes(int fd, const std::string& old)
{
    // Through a descriptor of its own: fusefat shows an older one the file
    // as it was when that one was opened.
    OwnedFd fresh;
    bool same = false;
    return OpenAnew(fd, O_RDONLY, fresh.fd) == 0 && HoldsExactly(fresh.fd, old, same) == 0 && same;
}

// The bytes of the file changed once the last look found it unchanged:
// grown by writing where the length could not be reserved, then written
// through writer (opened here after such a growth). 0 or the errno; on a
// failure the file is put back as far as it can be.
int ChangeFile(WriteBack& writeBack, bool byWriting, const std::string& old, const std::string& content,
               int& writer)
{
    if (byWriting) {
        // Through a descriptor of its own: fusefat puts a write through one
        // that has read the file at the wrong place.
        OwnedFd grower;
        if (int error = OpenAnew(writeBack.targetFd, O_RDWR, grower.fd))
            return error;
        int error = GrowByWriting(grower.fd, old, content);
        int closed = SysClose(grower.Release());
        if (error != 0 || (error = closed) != 0)
            return error;
        if (int error = OpenAnew(writeBack.targetFd, O_RDWR, writer)) {
            UndoGrowth(writeBack.targetFd, old);
            return error;
        }
    }
    return WriteInPlace(writer, old, content);
}

// The in-place write, only to the file read, unchanged: the length
// reserved, a look, the journal of the old bytes seen there made durable,
// the last look, then the write through a descriptor opened before the
// looks, so that no call stands between the last look and the write. Where the
// length cannot be reserved (FAT), the file is grown by writing after the
// journal, and the descriptor is opened after that (fusefat: see
// OpenAnew). The ending signals are held from the reservation until the
// file is old or new again.
int WriteInPlaceUnchanged(WriteBack& writeBack, const std::string& content, const OwnerRights& rights,
                          bool& changed, bool& torn)
{
    int error = 0;
    bool holds = NameHoldsTheFile(writeBack, writeBack.name, writeBack.throughLink, error);
    if (error == 0 && holds)
        holds = LooksAsRead(writeBack, error);
    if (error != 0)
        return error;
    if ((changed = !holds))
        return 0;
    if ((error = CheckSizeLimit(content.size())) != 0)
        return error;
    std::string old;
    struct stat now {};
    size_t most = writeBack.asRead->known ? static_cast<size_t>(writeBack.asRead->identity.size) + 1 : SIZE_MAX;
    if ((error = ReadWholeFile(writeBack.targetFd, old, now, most, false)) != 0)
        return error;

    HeldSignals held;
    bool growing = content.size() > old.size();
    int reserved = growing ? ReserveLength(writeBack.targetFd, content.size()) : 0;
    if (reserved != 0 && !CannotReserve(reserved))
        return reserved;
    bool byWriting = reserved != 0;
    OwnedFd writer;
    if (!byWriting && (error = OpenAnew(writeBack.targetFd, O_RDWR, writer.fd)) != 0)
        return error;
    JournalPlace journal;
    int looking = byWriting ? writeBack.targetFd : writer.fd;
    bool same = StillTheFileRead(writeBack, looking, old, error);
    if (same && (error = SaveJournal(writeBack.targetFd, writeBack.directoryFd.fd, writeBack.name, rights, old,
                                     content, journal)) == 0) {
        // A change while the journal was made: the look once more, last.
        if (!(same = StillTheFileRead(writeBack, looking, old, error)))
            DropJournal(journal);
        else if ((error = ChangeFile(writeBack, byWriting, old, content, writer.fd)) == 0)
            DropJournal(journal);
        // The old bytes go back from the journal too, through a descriptor
        // of their own; failing that, the journal stays for the next run.
        else if (journal.directoryFd >= 0)
            UndoFromJournal(writeBack.targetFd, old, journal);
    }
    changed = !same && error == 0;
    if (error != 0 && same)
        torn = !HoldsOldBytes(writeBack.targetFd, old);
    return error;
}

// The new file is in place: a failure after that says so, and names the
// old file where it had to stay beside it. The words cannot be had
// without memory; then the failure goes without them.
DosStatus AnswerReplaced(WriteBack& writeBack, bool oldBeside, int error)
{
    if (oldBeside) {
        try {
            TellHostNotice(HostNotice::OldFileBeside, {"", writeBack.newName, ""});
        } catch (const std::bad_alloc&) {
        }
    }
    LetGo(writeBack);
    if (error == 0)
        return DosStatus{};
    DosStatus status = FailureForErrno(error, HostCall::Finish);
    status.fileLeft = FileReplaced;
    return status;
}

}  // namespace

FileIdentity IdentityOf(const struct stat& info)
{
    return FileIdentity{info.st_dev, info.st_ino, static_cast<uint64_t>(info.st_size), info.st_mtim.tv_sec,
                        info.st_mtim.tv_nsec};
}

DosStatus StartWriteBack(int targetFd, int directoryFd, const std::string& name, bool throughLink,
                         const DirectoryIdentity& identity, WriteBack& writeBack)
{
    writeBack = WriteBack{};
    writeBack.targetFd = targetFd;
    writeBack.name = name;
    writeBack.renameTo = name;
    writeBack.throughLink = throughLink;
    writeBack.identity = identity;
    if (int error = SysDuplicate(directoryFd, writeBack.directoryFd.fd))
        return FailureForErrno(error, HostCall::Open);
    if (int error = SysFileStatx(targetFd, STATX_BASIC_STATS | STATX_MNT_ID, writeBack.target))
        return FailureForErrno(error, HostCall::Open);
    // Only plain files are written.
    if (!S_ISREG(writeBack.target.stx_mode))
        return DosAnswer(DosAccessDenied);
    return DosStatus{};
}

bool HostReplaceKeepsAll(const HostFile& file)
{
    const WriteBack& writeBack = file.writeBack;
    return writeBack.target.stx_nlink == 1 && !writeBack.throughLink &&
           !OnFatVolume(writeBack.targetFd,
                        makedev(writeBack.target.stx_dev_major, writeBack.target.stx_dev_minor));
}

DosStatus HostReplaceFile(HostFile& file, const std::string& content, const FileAsRead& asRead,
                          bool& inPlaceAfterAll)
{
    WriteBack& writeBack = file.writeBack;
    inPlaceAfterAll = false;
    OwnerRights rights(writeBack.identity);
    if (rights.error != 0)
        return Fail(writeBack, rights.error);
    writeBack.asRead = &asRead;
    int error = 0;
    if (!PrepareRename(writeBack, error)) {
        DropReplacement(writeBack);
        if (error != 0)
            return Fail(writeBack, error);
        inPlaceAfterAll = true;
        return DosStatus{};
    }
    if ((error = WriteAllAt(writeBack.newFd.fd, content.data(), content.size(), 0)) != 0)
        return Fail(writeBack, error);
    switch (Replace(writeBack, error)) {
    case Renamed::Done:
        return AnswerReplaced(writeBack, false, error);
    case Renamed::OldBeside:
        return AnswerReplaced(writeBack, true, error);
    case Renamed::Failed:
        return Fail(writeBack, error);
    case Renamed::Changed:
        LetGo(writeBack);
        return ChangedSinceRead();
    case Renamed::InPlace:
        break;
    }
    inPlaceAfterAll = true;
    return DosStatus{};
}

DosStatus HostWriteInPlace(HostFile& file, const std::string& content, const FileAsRead& asRead)
{
    WriteBack& writeBack = file.writeBack;
    OwnerRights rights(writeBack.identity);
    if (rights.error != 0)
        return Fail(writeBack, rights.error);
    writeBack.asRead = &asRead;
    bool changed = false, torn = false;
    int error = WriteInPlaceUnchanged(writeBack, content, rights, changed, torn);
    // After the sync, or after the old bytes went back, the close loses
    // nothing.
    LetGo(writeBack);
    if (changed)
        return ChangedSinceRead();
    if (error == 0)
        return DosStatus{};
    DosStatus status = FailureForErrno(error, HostCall::Finish);
    if (torn)
        status.fileLeft = FileMayBeTorn;
    return status;
}
