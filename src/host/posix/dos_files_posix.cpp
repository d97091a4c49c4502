// DOS file handles on the host. Only plain files are opened. A file opened
// for writing is written back at its close, by a new file renamed over it
// or in place (posix/write_back.h), so a failure at any point leaves the old file
// as it was.
#include "host/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "host/handle_table.h"
#include "host/posix/host_errors.h"
#include "host/posix/host_paths.h"
#include "host/posix/journal_posix.h"
#include "host/posix/posix_calls.h"
#include "host/posix/write_back.h"

namespace {

enum class Use : uint8_t { Reading, Created, WritingBack };

struct OpenFile {
    bool inUse = false;
    int fd = -1;              // reading, or a created file written directly
    Use use = Use::Reading;
    bool failed = false;      // a write failed or was short: the close leaves the file as it was
    bool written = false;     // a write, or the cut of a 0-byte write, was asked for
    off_t position = 0;
    off_t size = 0;           // writes only append, so the size is known without a call
    WriteBack writeBack;
};

std::vector<OpenFile> openFiles;

// The files read, by host path, as they were when opened: the write-back of
// one checks that it still is so.
std::map<std::string, FileAsRead> filesAsRead;

DosStatus Status(uint16_t error)
{
    return DosStatus{error, error};
}

// O_NONBLOCK: an entry that turns out to be a FIFO or a device is never
// waited on at its open; on a plain file the flag changes nothing. 0 or
// the errno.
int OpenEntry(const std::string& path, int flags, int& fd, mode_t mode = 0)
{
    return SysOpen(path, flags | O_NONBLOCK, mode, fd);
}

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

// Takes the lock on fd, closing fd when it cannot be had.
DosStatus LockOrClose(int fd, short type)
{
    int error = 0;
    switch (TakeLock(fd, type, error)) {
    case Lock::Taken:
        return DosStatus{};
    case Lock::Conflict:
        SysClose(fd);
        return LockConflict();
    case Lock::Failed:
        break;
    }
    SysClose(fd);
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
DosStatus LockAndRegister(int fd, Use use, DosHandle& handle)
{
    DosStatus locked = LockOrClose(fd, use == Use::Reading ? F_RDLCK : F_WRLCK);
    if (DosFailed(locked))
        return locked;
    OpenFile file;
    file.fd = fd;
    file.use = use;
    handle = Register(openFiles, std::move(file));
    return DosStatus{};
}

// Only a plain file is read: a FIFO, a socket or a device would be waited
// on or never end, and a directory is no file. The type is asked again of
// the open file, in case the entry changed since the lookup.
DosStatus OpenForReading(const std::string& path, const HostEntry& entry, DosHandle& handle)
{
    if (!S_ISREG(entry.info.st_mode))
        return Status(DosAccessDenied);
    int fd = -1;
    if (int error = OpenEntry(path, O_RDONLY, fd))
        return FailureForErrno(error, HostCall::Open);
    // A write cut by a crash is undone before anything is read.
    if (int error = RecoverFromJournal(fd, path)) {
        SysClose(fd);
        return FailureForErrno(error, HostCall::Open);
    }
    struct stat info {};
    if (int error = SysFileStat(fd, info)) {
        SysClose(fd);
        return FailureForErrno(error, HostCall::Open);
    }
    if (!S_ISREG(info.st_mode)) {
        SysClose(fd);
        return Status(DosAccessDenied);
    }
    DosStatus opened = LockAndRegister(fd, Use::Reading, handle);
    if (!DosFailed(opened))
        filesAsRead[path] = AsRead(info);
    return opened;
}

DosStatus OpenForWritingBack(const std::string& path, const HostEntry& entry, DosHandle& handle)
{
    // A file without any write bit is read-only as the DOS attribute is,
    // for the superuser too. Only plain files are written.
    if (!S_ISREG(entry.info.st_mode) || (entry.info.st_mode & 0222) == 0)
        return Status(DosAccessDenied);

    // Opening the file for writing asks the host whether we may write it and
    // lets us take the exclusive lock; reading it keeps its old bytes for an
    // in-place write.
    int fd = -1;
    if (int error = OpenEntry(path, O_RDWR, fd))
        return FailureForErrno(error, HostCall::Open);
    DosStatus locked = LockOrClose(fd, F_WRLCK);
    if (DosFailed(locked))
        return locked;

    // The file as read is compared once, by this write-back.
    FileAsRead asRead;
    if (auto found = filesAsRead.find(path); found != filesAsRead.end()) {
        asRead = found->second;
        filesAsRead.erase(found);
    }
    OpenFile file;
    file.use = Use::WritingBack;
    DosStatus started = StartWriteBack(fd, path, entry.symbolicLink, asRead, file.writeBack);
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
        return file.fd;
    return file.writeBack.replacing ? file.writeBack.newFd : -1;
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
        return Status(DosOutOfMemory);
    }
    done = count;
    Advance(file, done);
    return DosStatus{};
}

}  // namespace

DosStatus DosOpenFile(const std::string& completedName, DosAccess access, DosHandle& handle)
{
    handle = NoDosHandle;
    std::string path;
    HostEntry entry;
    DosStatus found = HostLookUp(completedName, false, path, entry);
    if (DosFailed(found))
        return found;
    if (access == DosWriteAccess)
        return OpenForWritingBack(path, entry, handle);
    return OpenForReading(path, entry, handle);
}

DosStatus DosCreateFile(const std::string& completedName, DosHandle& handle)
{
    handle = NoDosHandle;
    std::string path;
    HostEntry entry;
    DosStatus found = HostLookUp(completedName, true, path, entry);
    if (DosFailed(found))
        return found;
    // An existing file is never emptied: its content would be lost before
    // anything new is written.
    if (entry.exists)
        return Status(DosAccessDenied);

    int fd = -1;
    if (int error = OpenEntry(path, O_WRONLY | O_CREAT | O_EXCL, fd, 0666)) {
        if (error == EEXIST)
            return Status(DosAccessDenied);
        return FailureForErrno(error, HostCall::Create);
    }
    return LockAndRegister(fd, Use::Created, handle);
}

DosStatus DosReadFile(DosHandle handle, char* buffer, uint16_t count, uint16_t& done)
{
    done = 0;
    OpenFile* file = FileOf(openFiles, handle);
    if (file == nullptr)
        return Status(DosInvalidHandle);
    if (file->use != Use::Reading)
        return Status(DosAccessDenied);
    size_t got = 0;
    if (int error = SysRead(file->fd, buffer, count, got))
        return FailureForErrno(error, HostCall::Read);
    done = static_cast<uint16_t>(got);
    return DosStatus{};
}

DosStatus DosWriteFile(DosHandle handle, const char* buffer, uint16_t count, uint16_t& done)
{
    done = 0;
    OpenFile* file = FileOf(openFiles, handle);
    if (file == nullptr)
        return Status(DosInvalidHandle);
    if (file->use == Use::Reading)
        return Status(DosAccessDenied);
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
        return Status(DosInvalidHandle);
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
    int error = SysClose(file.fd);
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
