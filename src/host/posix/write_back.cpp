// The write-back of an existing file. A synced new file renamed over the
// old one can never tear it, so that way is taken wherever the new file
// keeps everything the old one had; elsewhere the file itself is written,
// in place, which keeps it all by nature.
#include "host/posix/write_back.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <vector>

#include "host/dos_chars.h"
#include "host/lookup_rules.h"
#include "host/posix/file_identity.h"
#include "host/posix/host_errors.h"
#include "host/posix/host_paths.h"
#include "host/posix/in_place.h"
#include "host/posix/journal_posix.h"
#include "host/posix/posix_calls.h"
#include "host/posix/volume_kind.h"

namespace {

std::string DirectoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of symbolic links ends at, so that the replacement goes
// beside it and the links keep pointing at the file. 0 or the errno.
int FinalTarget(const std::string& path, std::string& target)
{
    target = path;
    for (int depth = 0; depth < 40; ++depth) {
        std::vector<char> buffer(4096);
        size_t length = 0;
        if (int error = SysReadLink(target, buffer.data(), buffer.size(), length))
            return error == EINVAL ? 0 : error;
        if (length == buffer.size())
            return ENAMETOOLONG;
        std::string next(buffer.data(), length);
        target = next[0] == '/' ? next : HostJoin(DirectoryOf(target), next);
    }
    return ELOOP;
}

// Six letters or digits, different from process to process and from call
// to call; O_EXCL makes a clash harmless.
std::string RandomSuffix()
{
    static uint64_t state = 0;
    if (state == 0) {
        timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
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
int CreateNewFile(const std::string& target, std::string& newPath, int& fd)
{
    // Appended piece by piece: g++ 12 warns falsely about "." + string at -O3.
    std::string hidden(1, '.');
    hidden.append(BaseNameOf(target), 0, 200);
    hidden.append(".velktag-");
    std::string prefix = HostJoin(DirectoryOf(target), hidden);
    for (int attempt = 0; attempt < 100; ++attempt) {
        newPath = prefix + RandomSuffix();
        int error = SysOpen(newPath, O_RDWR | O_CREAT | O_EXCL, 0600, fd);
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

// A new entry or a directory to read that is simply not allowed: no
// failure, only no rename.
bool NotAllowed(int error)
{
    return error == EACCES || error == EPERM;
}

void CloseOnce(int& fd)
{
    if (fd >= 0)
        SysClose(fd);
    fd = -1;
}

// Removes the new file and closes the directory: the write goes in place
// or not at all. A new file that cannot be removed has no DOS form and
// troubles nothing.
void DropReplacement(WriteBack& writeBack)
{
    if (writeBack.newFd >= 0) {
        CloseOnce(writeBack.newFd);
        SysUnlink(writeBack.newPath);
    }
    CloseOnce(writeBack.directoryFd);
    writeBack.replacing = false;
}

// Whether the file is on its directory's mount. A single file mounted onto
// its name (a bind mount) cannot be renamed over. Where the host does not
// tell mounts apart, the rename's own EBUSY says so later.
bool OnDirectorysMount(const WriteBack& writeBack, int& error)
{
    struct statx directory {};
    if ((error = SysFileStatx(writeBack.directoryFd, STATX_MNT_ID, directory)) != 0)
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
// 0 or the errno.
int EntrySpeltOtherwise(int directoryFd, const std::string& name, std::string& stored)
{
    stored.clear();
    int listing = -1;
    if (int error = SysDuplicate(directoryFd, listing))
        return error;
    DIR* directory = nullptr;
    if (int error = SysOpenDirectoryOf(listing, directory)) {
        SysClose(listing);
        return error;
    }
    Candidates found;
    int error = 0;
    for (;;) {
        const dirent* entry = nullptr;
        error = SysReadDirectory(directory, entry);
        if (entry == nullptr)
            break;
        OfferCandidate(entry->d_name, name, "", found);
    }
    SysCloseDirectory(directory);
    if (found.exact.empty() && found.sameNames == 1)
        stored = found.sameName;
    return error;
}

// A file system that ignores case (FAT) finds the file under the spelling
// looked up, and a rename would store that spelling: the rename goes to the
// one the directory has. Such a file system is told by the name in the
// other case reaching an entry. 0 or the errno.
int KeepStoredSpelling(WriteBack& writeBack)
{
    std::string name = BaseNameOf(writeBack.targetPath);
    std::string other = InOtherCase(name);
    if (other == name)
        return 0;
    struct stat info {};
    if (int error = SysLinkStatAt(writeBack.directoryFd, other, info))
        return error == ENOENT ? 0 : error;
    std::string stored;
    if (int error = EntrySpeltOtherwise(writeBack.directoryFd, name, stored))
        return error;
    if (!stored.empty())
        writeBack.renameTo = HostJoin(DirectoryOf(writeBack.targetPath), stored);
    return 0;
}

// Opens the directory for the sync after the rename (before it, so that no
// refusal can come once the file is replaced), then makes the new file and
// gives it the owner and group. False with error 0: the rename cannot keep
// everything, and the write goes in place.
bool PrepareRename(WriteBack& writeBack, int& error, HostCall& call)
{
    call = HostCall::Open;
    if (int failure = SysOpen(DirectoryOf(writeBack.targetPath), O_RDONLY | O_DIRECTORY, 0, writeBack.directoryFd)) {
        // A directory that can be written but not read (733) cannot be synced.
        error = NotAllowed(failure) ? 0 : failure;
        return false;
    }
    if (!OnDirectorysMount(writeBack, error))
        return false;
    if ((error = KeepStoredSpelling(writeBack)) != 0)
        return false;

    call = HostCall::Create;
    if (int failure = CreateNewFile(writeBack.renameTo, writeBack.newPath, writeBack.newFd)) {
        // A directory of another user, the file writable in it.
        error = NotAllowed(failure) ? 0 : failure;
        return false;
    }
    error = GiveOwnerAndGroup(writeBack.newFd, writeBack.target);
    if (error == 0)
        return true;
    // An owner or group that cannot be given: the file keeps its own.
    if (!IsDeviceFailure(error))
        error = 0;
    return false;
}

// Releases everything, then answers the failure: a device failure's
// handler may end the run.
DosStatus Fail(WriteBack& writeBack, int error, HostCall call)
{
    AbandonWriteBack(writeBack);
    return FailureForErrno(error, call);
}

// The rename could not keep everything after all: the content written to
// the new file goes in place.
int TurnToInPlace(WriteBack& writeBack)
{
    // Not read through the descriptor that wrote it (fusefat: see OpenAnew).
    int reader = -1;
    int error = OpenAnew(writeBack.newFd, O_RDONLY, reader);
    if (error == 0) {
        struct stat ignored {};
        error = ReadWholeFile(reader, writeBack.content, ignored);
        SysClose(reader);
    }
    DropReplacement(writeBack);
    return error;
}

// Whether the file found now is the one read, unchanged: the same file (the
// one opened for the write-back too), of the size and modification time it
// had. A file that was not read is taken as it is.
bool StillAsRead(const WriteBack& writeBack, const struct stat& now)
{
    const FileAsRead& read = writeBack.asRead;
    if (!read.known)
        return true;
    dev_t opened = makedev(writeBack.target.stx_dev_major, writeBack.target.stx_dev_minor);
    return opened == read.device && writeBack.target.stx_ino == read.inode && now.st_dev == read.device &&
           now.st_ino == read.inode && now.st_size == read.size && now.st_mtim.tv_sec == read.modified.tv_sec &&
           now.st_mtim.tv_nsec == read.modified.tv_nsec;
}

// What a file changed since it was read answers: in use by another program.
DosStatus ChangedSinceRead()
{
    return DosStatus{DosAccessDenied, DosSharingViolation};
}

// Whether the name still holds the file read, unchanged: looked up by name,
// since another program may have put a file of its own in its place.
bool NameStillAsRead(const WriteBack& writeBack, int& error)
{
    if (!writeBack.asRead.known)
        return true;
    struct stat now {};
    if (int failure = SysStat(writeBack.targetPath, now)) {
        // A file taken away is changed too.
        error = failure == ENOENT ? 0 : failure;
        return false;
    }
    return StillAsRead(writeBack, now);
}

// The in-place write, once the file is found unchanged since it was read.
int WriteInPlaceUnchanged(WriteBack& writeBack, bool& changed)
{
    std::string old;
    struct stat now {};
    int error = ReadWholeFile(writeBack.targetFd, old, now);
    if (error != 0)
        return error;
    changed = !StillAsRead(writeBack, now);
    if (changed)
        return 0;
    // The old bytes are made durable first, for the next run after a cut.
    JournalPlace journal;
    if ((error = SaveJournal(writeBack.targetFd, writeBack.targetPath, old, writeBack.content, journal)) != 0)
        return error;
    error = WriteInPlace(writeBack.targetFd, old, writeBack.content);
    if (error == 0)
        DropJournal(journal);
    // The old bytes go back from the journal too (fusefat: a descriptor
    // that made the file longer cannot put them back); failing that, the
    // journal stays for the next run.
    else if (!journal.path.empty())
        UndoFromJournal(writeBack.targetFd, old, journal);
    return error;
}

enum class Renamed { Done, InPlace, Changed, Failed };

// Syncs the new file and renames it over the old one, once it has the old
// one's bits and attributes. Done also when the file is in place but the
// directory's sync failed: error then tells.
Renamed Rename(WriteBack& writeBack, int& error)
{
    error = GiveModeAndAttributes(writeBack.newFd, writeBack.targetFd, writeBack.target);
    if (error != 0 && !IsDeviceFailure(error))
        return (error = TurnToInPlace(writeBack)) == 0 ? Renamed::InPlace : Renamed::Failed;
    if (error == 0)
        error = SysSync(writeBack.newFd);
    if (error == 0 && !NameStillAsRead(writeBack, error))
        return error == 0 ? Renamed::Changed : Renamed::Failed;
    if (error == 0 && (error = SysRename(writeBack.newPath, writeBack.renameTo)) != 0) {
        // A file mounted onto its name, where the mounts were not told apart.
        if (error == EBUSY)
            return (error = TurnToInPlace(writeBack)) == 0 ? Renamed::InPlace : Renamed::Failed;
    }
    if (error != 0)
        return Renamed::Failed;

    // The new content is in place now; only its durability is in question.
    // The new file is synced: its close can lose nothing.
    CloseOnce(writeBack.newFd);
    error = SysSync(writeBack.directoryFd);
    // A file system that cannot sync a directory keeps it its own way.
    if (error == EINVAL)
        error = 0;
    return Renamed::Done;
}

}  // namespace

FileAsRead AsRead(const struct stat& info)
{
    return FileAsRead{true, info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

DosStatus StartWriteBack(int targetFd, const std::string& path, bool symbolicLink, const FileAsRead& asRead,
                         WriteBack& writeBack)
{
    writeBack = WriteBack{};
    writeBack.targetFd = targetFd;
    writeBack.targetPath = path;
    writeBack.asRead = asRead;
    if (int error = SysFileStatx(targetFd, STATX_BASIC_STATS | STATX_MNT_ID, writeBack.target))
        return Fail(writeBack, error, HostCall::Open);
    // Only plain files are written, even one put in the entry's place since
    // it was looked up.
    if (!S_ISREG(writeBack.target.stx_mode)) {
        AbandonWriteBack(writeBack);
        return DosStatus{DosAccessDenied, DosAccessDenied};
    }
    if (symbolicLink) {
        if (int error = FinalTarget(path, writeBack.targetPath))
            return Fail(writeBack, error, HostCall::Open);
    }
    writeBack.renameTo = writeBack.targetPath;
    // A rename would part a hard-linked file from its other names.
    if (writeBack.target.stx_nlink != 1)
        return DosStatus{};
    // A rename on FAT rewrites the directory entry: the DOS name is lost.
    if (OnFatVolume(targetFd, makedev(writeBack.target.stx_dev_major, writeBack.target.stx_dev_minor)))
        return DosStatus{};

    int error = 0;
    HostCall call = HostCall::Open;
    writeBack.replacing = PrepareRename(writeBack, error, call);
    if (error != 0)
        return Fail(writeBack, error, call);
    if (!writeBack.replacing)
        DropReplacement(writeBack);
    return DosStatus{};
}

DosStatus FinishWriteBack(WriteBack& writeBack)
{
    int error = 0;
    if (writeBack.replacing) {
        switch (Rename(writeBack, error)) {
        case Renamed::Done:
            AbandonWriteBack(writeBack);
            return error == 0 ? DosStatus{} : FailureForErrno(error, HostCall::Finish);
        case Renamed::Failed:
            return Fail(writeBack, error, HostCall::Finish);
        case Renamed::Changed:
            AbandonWriteBack(writeBack);
            return ChangedSinceRead();
        case Renamed::InPlace:
            break;
        }
    }
    bool changed = false;
    error = WriteInPlaceUnchanged(writeBack, changed);
    // After the sync, or after the old bytes went back, the close loses
    // nothing.
    AbandonWriteBack(writeBack);
    if (changed)
        return ChangedSinceRead();
    return error == 0 ? DosStatus{} : FailureForErrno(error, HostCall::Finish);
}

void AbandonWriteBack(WriteBack& writeBack)
{
    DropReplacement(writeBack);
    CloseOnce(writeBack.targetFd);
}
