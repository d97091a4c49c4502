// DOS file handles on the host. Only plain files are opened, every one in
// its held directory (posix/held_directory.h) with the rights its owner
// allows. A file opened for writing is written back at its close, by a new
// file exchanged with it or in place (posix/write_back.h), so a failure at
// any point leaves the old file as it was; and only when it is the file
// read under that name, byte for byte.
//
// A file opened for writing is never changed before the close: the old file
// stays as it was until then, and on any failure after. The close writes it
// back one of two ways (posix/write_back.h):
// - Replaced: the handle writes to a new hidden file beside it,
//   ".NAME.velktag-XXXXXX" in the directory of the file (of the file a
//   symbolic link ends at, so the link keeps pointing at it), which the
//   close gives the file's owner, group, permission bits and extended
//   attributes, syncs and renames over the file (on POSIX: exchanges with
//   it and checks what came out, see posix/write_back.h). Taken wherever
//   the new file keeps all of these, the file has no other hard link, and
//   its directory can be written and read and is the file's own mount.
// - In place, everywhere else (a file of another user in a group-writable
//   directory, a hard-linked file, a directory that may not be written or
//   read, a file mounted onto its name): the handle keeps what is written
//   until the close, which reserves the new length, writes the file itself,
//   cuts and syncs it, and writes the old bytes back on a failure; a
//   journal kept meanwhile lets the next run put back a file a crash tore
//   (posix/journal_posix.h). Always so on FAT, whose entries hold the DOS
//   names.
// A file created gets mode 0666 less the umask.
#include "host/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "host/portable/handle_table.h"
#include "host/posix/posix_errors.h"
#include "host/posix/held_directory.h"
#include "host/posix/posix_paths.h"
#include "host/posix/in_place.h"
#include "host/posix/journal_posix.h"
#include "host/posix/owned.h"
#include "host/posix/owner_identity.h"
#include "host/posix/posix_calls.h"
#include "host/posix/write_back.h"

namespace {

enum class Use : uint8_t { Reading, Created, WritingBack };

struct OpenFile {
    bool inUse = false;
    OwnedFd fd;               // reading, or a created file written directly
    Use use = Use::Reading;
    bool failed = false;      // a write failed or was short: the close leaves the file as it was
    bool written = false;     // a write, or the cut of a 0-byte write, was asked for
    off_t position = 0;
    off_t size = 0;           // writes only append, so the size is known without a call
    WriteBack writeBack;
    std::string completedName;  // reading: the name the file read is kept under
    FileAsRead asRead;          // reading: the file as opened, and the bytes read in order
    off_t readAt = 0;
};

std::vector<OpenFile> openFiles;

// The files read, by the DOS name they were read under, as they were: the
// write-back under that name writes that file, unchanged, or nothing.
std::map<std::string, FileAsRead> filesAsRead;

// The bytes of a file read are kept up to this length (a schedule file is
// far shorter); beyond it only its identity, size and time.
constexpr size_t KeptBytesLimit = size_t{16} << 20;


enum class Lock { Taken, Conflict, Failed };

// A non-blocking lock on the whole file. A file system that keeps no locks
// is taken as DOS without sharing support: the open goes on unlocked.
Lock TakeLock(int fd, short type, int& error)
{
    error = SysLockWholeFile(fd, type);
    if (error == EAGAIN || error == EACCES)
        return Lock::Conflict;
    if (error == 0 || error == ENOLCK || error == EINVAL || error == EOPNOTSUPP)
        return Lock::Taken;
    return Lock::Failed;
}

// Takes the lock on fd; its owner closes it when the lock cannot be had.
DosStatus LockFile(int fd, short type)
{
    int error = 0;
    switch (TakeLock(fd, type, error)) {
    case Lock::Taken:
        return DosStatus{};
    case Lock::Conflict:
        return LockConflict();
    case Lock::Failed:
        break;
    }
    return FailureForErrno(error, HostCall::Open);
}

void Advance(OpenFile& file, uint16_t written)
{
    file.position += written;
    if (file.size < file.position)
        file.size = file.position;
}

// Locks a file opened for reading (shared) or created (exclusive) and gives
// it a handle.
DosStatus LockAndRegister(OwnedFd fd, Use use, DosHandle& handle)
{
    DosStatus locked = LockFile(fd.fd, use == Use::Reading ? F_RDLCK : F_WRLCK);
    if (DosFailed(locked))
        return locked;
    OpenFile file;
    file.fd = std::move(fd);
    file.use = use;
    handle = Register(openFiles, std::move(file));
    return DosStatus{};
}


// A name looked up in its held directory, with the owner's rights taken
// there for the life of the object.
struct NameInHeld {
    const HeldDirectory* held = nullptr;
    std::string lastPart;
    std::string name;  // the entry's host name in the directory
    PosixEntry entry;
    std::optional<OwnerRights> rights;
};

DosStatus FindInHeld(const std::string& completedName, bool lastMayBeMissing, NameInHeld& found)
{
    DosStatus status = HoldDirectoryOf(completedName, DosAnswer(DosBadName), found.held, found.lastPart);
    if (DosFailed(status))
        return status;
    found.rights.emplace(found.held->identity);
    if (found.rights->error != 0)
        return DosAnswer(DosAccessDenied);
    return LookUpInHeld(*found.held, found.lastPart, lastMayBeMissing, found.name, found.entry);
}

// Only a plain file is read: a FIFO, a socket or a device would be waited
// on or never end, and a directory is no file.
DosStatus OpenForReading(const std::string& completedName, DosHandle& handle)
{
    NameInHeld at;
    DosStatus status = FindInHeld(completedName, false, at);
    if (DosFailed(status))
        return status;
    if (!S_ISREG(at.entry.info.st_mode))
        return DosAnswer(DosAccessDenied);
    OwnedFd fd;
    struct stat info {};
    if (DosFailed(status = OpenPlainFileIn(*at.held, at.name, O_RDONLY, fd.fd, info)))
        return status;
    // A write cut by a crash is undone before anything is read; the file
    // put back is opened anew.
    int first = fd.fd;
    if (int error = RecoverFromJournal(fd.fd, at.held->fd, at.name, *at.rights))
        return FailureForErrno(error, HostCall::Open);
    if (int error = fd.fd == first ? 0 : SysFileStat(fd.fd, info))
        return FailureForErrno(error, HostCall::Open);
    DosStatus opened = LockAndRegister(std::move(fd), Use::Reading, handle);
    if (!DosFailed(opened)) {
        OpenFile& file = *FileOf(openFiles, handle);
        file.completedName = completedName;
        file.asRead = AsRead(info);
        file.asRead.bytesKept = true;
    }
    return opened;
}

// Keeps what a read in order gave, up to the limit.
void KeepRead(OpenFile& file, const char* bytes, size_t count)
{
    if (file.readAt != static_cast<off_t>(file.asRead.bytes.size()) ||
        file.asRead.bytes.size() + count > KeptBytesLimit)
        file.asRead.bytesKept = false;
    if (file.asRead.bytesKept) {
        try {
            file.asRead.bytes.append(bytes, count);
        } catch (const std::bad_alloc&) {
            file.asRead.bytesKept = false;
        }
    }
    if (!file.asRead.bytesKept)
        file.asRead.bytes.clear();
    file.readAt += static_cast<off_t>(count);
}

// At the close of a file read: its rest read too, so that the whole file
// as read is kept, under the name it was read by. 0 or the errno of the
// read.
int KeepFileRead(OpenFile& file)
{
    FileAsRead& read = file.asRead;
    if (read.bytesKept) {
        std::string whole;
        struct stat ignored {};
        if (int error = ReadWholeFile(file.fd.fd, whole, ignored, KeptBytesLimit + 1))
            return error;
        if (whole.size() > KeptBytesLimit || whole.compare(0, read.bytes.size(), read.bytes) != 0)
            read.bytesKept = false;
        read.bytes = read.bytesKept ? whole : std::string();
    }
    try {
        filesAsRead[file.completedName] = std::move(read);
    } catch (const std::bad_alloc&) {
        // Nothing kept: the write-back under the name then refuses nothing
        // it could not, the read being the program's own.
    }
    return 0;
}

DosStatus OpenForWritingBack(const std::string& completedName, DosHandle& handle)
{
    // The file as read is compared once, by this write-back. A name read
    // that is gone is never made anew.
    FileAsRead asRead;
    if (auto found = filesAsRead.find(completedName); found != filesAsRead.end()) {
        asRead = std::move(found->second);
        filesAsRead.erase(found);
    }
    NameInHeld at;
    DosStatus status = FindInHeld(completedName, false, at);
    if (asRead.known && (status.error == DosFileNotFound || status.error == DosPathNotFound))
        return ChangedSinceRead();
    if (DosFailed(status))
        return status;
    // A file without any write bit is read-only as the DOS attribute is,
    // for the superuser too. Only plain files are written.
    if (!S_ISREG(at.entry.info.st_mode) || (at.entry.info.st_mode & 0222) == 0)
        return DosAnswer(DosAccessDenied);

    // Opening the file for writing asks the host whether we may write it and
    // lets us take the exclusive lock; reading it keeps its old bytes for an
    // in-place write.
    OwnedFd fd;
    struct stat info {};
    if (DosFailed(status = OpenPlainFileIn(*at.held, at.name, O_RDWR, fd.fd, info)))
        return status;
    if (asRead.known && (info.st_dev != asRead.device || info.st_ino != asRead.inode))
        return ChangedSinceRead();
    DosStatus locked = LockFile(fd.fd, F_WRLCK);
    if (DosFailed(locked))
        return locked;

    OpenFile file;
    file.use = Use::WritingBack;
    DosStatus started = StartWriteBack(fd.Release(), at.held->fd, at.name, at.entry.symbolicLink, asRead,
                                       at.held->identity, file.writeBack);
    if (DosFailed(started))
        return started;
    handle = Register(openFiles, std::move(file));
    return DosStatus{};
}

// The descriptor a write goes to; -1 when the handle keeps what is written
// for an in-place write at the close.
int WriteDescriptor(const OpenFile& file)
{
    if (file.use != Use::WritingBack)
        return file.fd.fd;
    return file.writeBack.replacing ? file.writeBack.newFd.fd : -1;
}

// The cut of a 0-byte write. Only appends happen, so there is something to
// cut only when a cut would shorten the file.
DosStatus Cut(OpenFile& file)
{
    if (file.position >= file.size)
        return DosStatus{};
    int fd = WriteDescriptor(file);
    if (fd < 0) {
        file.writeBack.content.resize(static_cast<size_t>(file.position));
    } else if (int error = SysTruncate(fd, file.position)) {
        file.failed = true;
        return FailureForErrno(error, HostCall::Write);
    }
    file.size = file.position;
    return DosStatus{};
}

// Keeps the bytes for the in-place write at the close. No memory for them
// fails the write, as a failing disk would.
DosStatus Keep(OpenFile& file, const char* buffer, uint16_t count, uint16_t& done)
{
    try {
        file.writeBack.content.append(buffer, count);
    } catch (const std::bad_alloc&) {
        file.failed = true;
        return DosAnswer(DosOutOfMemory);
    }
    done = count;
    Advance(file, done);
    return DosStatus{};
}

}  // namespace

DosStatus DosOpenFile(const std::string& completedName, DosAccess access, DosHandle& handle)
{
    handle = NoDosHandle;
    if (access == DosWriteAccess)
        return OpenForWritingBack(completedName, handle);
    return OpenForReading(completedName, handle);
}

DosStatus DosCreateFile(const std::string& completedName, DosHandle& handle)
{
    handle = NoDosHandle;
    NameInHeld at;
    DosStatus status = FindInHeld(completedName, true, at);
    if (DosFailed(status))
        return status;
    // An existing file is never emptied: its content would be lost before
    // anything new is written. A file read that has gone is not made anew.
    if (at.entry.exists)
        return DosAnswer(DosAccessDenied);
    if (filesAsRead.count(completedName))
        return ChangedSinceRead();

    // O_NONBLOCK: an entry that turns out to be a FIFO or a device is never
    // waited on; on a plain file the flag changes nothing.
    OwnedFd fd;
    if (int error = SysOpenAt(at.held->fd, at.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, 0666, fd.fd)) {
        if (error == EEXIST)
            return DosAnswer(DosAccessDenied);
        return FailureForErrno(error, HostCall::Create);
    }
    return LockAndRegister(std::move(fd), Use::Created, handle);
}

DosStatus DosReadFile(DosHandle handle, char* buffer, uint16_t count, uint16_t& done)
{
    done = 0;
    OpenFile* file = FileOf(openFiles, handle);
    if (file == nullptr)
        return DosAnswer(DosInvalidHandle);
    if (file->use != Use::Reading)
        return DosAnswer(DosAccessDenied);
    size_t got = 0;
    if (int error = SysRead(file->fd.fd, buffer, count, got))
        return FailureForErrno(error, HostCall::Read);
    KeepRead(*file, buffer, got);
    done = static_cast<uint16_t>(got);
    return DosStatus{};
}

DosStatus DosWriteFile(DosHandle handle, const char* buffer, uint16_t count, uint16_t& done)
{
    done = 0;
    OpenFile* file = FileOf(openFiles, handle);
    if (file == nullptr)
        return DosAnswer(DosInvalidHandle);
    if (file->use == Use::Reading)
        return DosAnswer(DosAccessDenied);
    file->written = true;

    if (count == 0)
        return Cut(*file);
    int fd = WriteDescriptor(*file);
    if (fd < 0)
        return Keep(*file, buffer, count, done);

    while (done < count) {
        size_t put = 0;
        if (int error = SysWrite(fd, buffer + done, count - done, put)) {
            HostAnswer answer = AnswerForErrno(WriteFailure(fd, error), HostCall::Write);
            if (!answer.shortWrite) {
                file->failed = true;
                Advance(*file, done);
                return ReportHostFailure(answer);
            }
            break;
        }
        if (put == 0)
            break;
        done = static_cast<uint16_t>(done + put);
    }
    // A full disk is reported as DOS reports it, by the count.
    if (done < count)
        file->failed = true;
    Advance(*file, done);
    return DosStatus{};
}

DosStatus DosCloseFile(DosHandle handle)
{
    OpenFile* found = FileOf(openFiles, handle);
    if (found == nullptr)
        return DosAnswer(DosInvalidHandle);
    // The handle is released before anything can fail, so a failure never
    // leaves it open for a second close.
    OpenFile file = std::move(*found);
    *found = OpenFile{};

    if (file.use == Use::WritingBack) {
        // The write that failed was reported; its data must not replace the
        // old content. A handle that was never written leaves the file as
        // it was, as DOS does.
        if (file.failed || !file.written) {
            AbandonWriteBack(file.writeBack);
            return DosStatus{};
        }
        return FinishWriteBack(file.writeBack);
    }
    if (file.use == Use::Reading) {
        if (int error = KeepFileRead(file))
            return FailureForErrno(error, HostCall::Read);
    }
    int error = SysClose(file.fd.Release());
    if (error != 0)
        return FailureForErrno(error, HostCall::Finish);
    return DosStatus{};
}

bool DosIsCharacterDevice(DosHandle handle)
{
    // Only plain files are opened.
    if (FileOf(openFiles, handle) != nullptr)
        return false;
    struct stat info;
    return handle >= 0 && handle < FirstFileHandle && SysFileStat(handle, info) == 0 && S_ISCHR(info.st_mode);
}
