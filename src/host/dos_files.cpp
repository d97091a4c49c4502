// DOS file handles on the host. A file opened for writing is written as a
// new hidden file beside it, which the close puts in its place, so a failure
// at any point leaves the old file as it was.
#include "host/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <vector>

#include "host/host_errors.h"
#include "host/host_paths.h"

namespace {

struct OpenFile {
    bool inUse = false;
    int fd = -1;              // what reads and writes go to
    int lockFd = -1;          // the target, holding its write lock while a new file is written
    DosAccess access = DosReadAccess;
    bool replacing = false;   // fd is a new file that the close renames over the target
    bool failed = false;      // a write failed or was short: the close discards the new file
    bool written = false;     // a write, or the cut of a 0-byte write, was asked for
    bool characterDevice = false;
    off_t position = 0;
    off_t size = 0;           // writes only append, so the size is known without a call
    std::string targetPath;
    std::string newPath;
};

// Handles 0 to 4 are DOS's standard devices; files get the numbers after.
constexpr DosHandle FirstFileHandle = 5;

std::vector<OpenFile> openFiles;

DosStatus Status(uint16_t error)
{
    return DosStatus{error, error};
}

OpenFile* FileOf(DosHandle handle)
{
    if (handle < FirstFileHandle)
        return nullptr;
    size_t slot = static_cast<size_t>(handle - FirstFileHandle);
    if (slot >= openFiles.size() || !openFiles[slot].inUse)
        return nullptr;
    return &openFiles[slot];
}

DosHandle Register(const OpenFile& file)
{
    size_t slot = 0;
    while (slot < openFiles.size() && openFiles[slot].inUse)
        ++slot;
    if (slot == openFiles.size())
        openFiles.emplace_back();
    openFiles[slot] = file;
    openFiles[slot].inUse = true;
    return static_cast<DosHandle>(slot) + FirstFileHandle;
}

int OpenRetrying(const std::string& path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

enum class Lock { Taken, Conflict, Failed };

// A non-blocking lock on the whole file. A file system that keeps no locks
// is taken as DOS without sharing support: the open goes on unlocked.
Lock TakeLock(int fd, short type, int& error)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    while (fcntl(fd, F_SETLK, &lock) != 0) {
        error = errno;
        if (error == EINTR)
            continue;
        if (error == EAGAIN || error == EACCES)
            return Lock::Conflict;
        if (error == ENOLCK || error == EINVAL || error == EOPNOTSUPP)
            return Lock::Taken;
        return Lock::Failed;
    }
    return Lock::Taken;
}

// Takes the lock on fd, closing fd when it cannot be had.
DosStatus LockOrClose(int fd, short type, bool characterDevice)
{
    int error = 0;
    switch (TakeLock(fd, type, error)) {
    case Lock::Taken:
        return DosStatus{};
    case Lock::Conflict:
        close(fd);
        return LockConflict();
    case Lock::Failed:
        break;
    }
    close(fd);
    return FailureForErrno(error, HostCall::Open, characterDevice);
}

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
        ssize_t length = RetryInterrupted([&] { return readlink(target.c_str(), buffer.data(), buffer.size()); });
        if (length < 0)
            return errno == EINVAL ? 0 : errno;
        if (static_cast<size_t>(length) == buffer.size())
            return ENAMETOOLONG;
        std::string next(buffer.data(), static_cast<size_t>(length));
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
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t mixed = state;
        mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
        mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBull;
        mixed ^= mixed >> 31;
        suffix += alphabet[mixed % (sizeof alphabet - 1)];
    }
    return suffix;
}

// Creates the new file beside the target: ".SCHEDULE.BBS.velktag-XXXXXX".
// The leading dot gives it no DOS form, so the program never sees it.
// Returns the descriptor, or -1 with errno.
int CreateNewFile(const std::string& target, std::string& newPath)
{
    // Appended piece by piece: g++ 12 warns falsely about "." + string at -O3.
    std::string hidden(1, '.');
    hidden.append(BaseNameOf(target), 0, 200);
    hidden.append(".velktag-");
    std::string prefix = HostJoin(DirectoryOf(target), hidden);
    for (int attempt = 0; attempt < 100; ++attempt) {
        newPath = prefix + RandomSuffix();
        int fd = OpenRetrying(newPath, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

void Advance(OpenFile& file, uint16_t written)
{
    file.position += written;
    if (file.size < file.position)
        file.size = file.position;
}

// Locks an opened file in place, shared for reading and exclusive for
// writing, and gives it a handle.
DosStatus LockAndRegister(int fd, DosAccess access, bool characterDevice, const std::string& path,
                          DosHandle& handle)
{
    DosStatus locked = LockOrClose(fd, access == DosReadAccess ? F_RDLCK : F_WRLCK, characterDevice);
    if (DosFailed(locked))
        return locked;
    OpenFile file;
    file.fd = fd;
    file.access = access;
    file.characterDevice = characterDevice;
    file.targetPath = path;
    handle = Register(file);
    return DosStatus{};
}

DosStatus OpenForReading(const std::string& path, const HostEntry& entry, DosHandle& handle)
{
    bool characterDevice = S_ISCHR(entry.info.st_mode);
    if (S_ISDIR(entry.info.st_mode))
        return Status(DosAccessDenied);
    int fd = OpenRetrying(path, O_RDONLY);
    if (fd < 0)
        return FailureForErrno(errno, HostCall::Open, characterDevice);
    return LockAndRegister(fd, DosReadAccess, characterDevice, path, handle);
}

// Removes a new file that must not replace the old one. One that cannot be
// removed has no DOS form and troubles nothing.
void RemoveNewFile(const std::string& newPath)
{
    RetryInterrupted([&] { return unlink(newPath.c_str()); });
}

// The new file gets the target's owner, group and permission bits. The
// owner can be given only by the superuser; without it the file stays ours.
int CopyOwnerAndMode(int fd, const struct stat& target)
{
    if (RetryInterrupted([&] { return fchown(fd, target.st_uid, target.st_gid); }) != 0) {
        // Not allowed for an ordinary user: the new file stays ours.
    }
    return RetryInterrupted([&] { return fchmod(fd, target.st_mode & 07777); }) == 0 ? 0 : errno;
}

DosStatus OpenForReplacing(const std::string& path, const HostEntry& entry, DosHandle& handle)
{
    // A file without any write bit is read-only as the DOS attribute is,
    // for the superuser too. Only plain files are replaced.
    if (!S_ISREG(entry.info.st_mode) || (entry.info.st_mode & 0222) == 0)
        return Status(DosAccessDenied);

    // Opening the target for writing asks the host whether we may write it
    // and lets us take the exclusive lock; the target is never written.
    int lockFd = OpenRetrying(path, O_WRONLY);
    if (lockFd < 0)
        return FailureForErrno(errno, HostCall::Open);
    DosStatus locked = LockOrClose(lockFd, F_WRLCK, false);
    if (DosFailed(locked))
        return locked;

    std::string target = path;
    if (entry.symbolicLink) {
        int error = FinalTarget(path, target);
        if (error != 0) {
            close(lockFd);
            return FailureForErrno(error, HostCall::Open);
        }
    }

    std::string newPath;
    int fd = CreateNewFile(target, newPath);
    if (fd < 0) {
        int error = errno;
        close(lockFd);
        return FailureForErrno(error, HostCall::Create);
    }
    int error = CopyOwnerAndMode(fd, entry.info);
    if (error != 0) {
        close(fd);
        RemoveNewFile(newPath);
        close(lockFd);
        return FailureForErrno(error, HostCall::Create);
    }

    OpenFile file;
    file.fd = fd;
    file.lockFd = lockFd;
    file.access = DosWriteAccess;
    file.replacing = true;
    file.targetPath = target;
    file.newPath = newPath;
    handle = Register(file);
    return DosStatus{};
}

// Closes a descriptor; 0 or the errno. After EINTR the descriptor is gone
// all the same, and nothing was lost.
int CloseDescriptor(int fd)
{
    if (close(fd) != 0 && errno != EINTR)
        return errno;
    return 0;
}

int SyncRetrying(int fd)
{
    while (fsync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// Makes the rename durable. A file system that cannot sync a directory
// (EINVAL) keeps its directories its own way.
int SyncDirectory(const std::string& directory)
{
    int fd = OpenRetrying(directory, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return errno;
    int error = SyncRetrying(fd);
    close(fd);
    return error == EINVAL ? 0 : error;
}

// Puts the new file in the target's place. On failure the new file is
// removed and the target left as it was.
DosStatus FinishReplacement(const OpenFile& file)
{
    if (file.failed || !file.written) {
        // The write that failed was reported; its data must not replace the
        // old file. A handle that was never written leaves the file as it
        // was, as DOS does. A new file that cannot be removed has no DOS
        // form and troubles nothing.
        close(file.fd);
        RemoveNewFile(file.newPath);
        close(file.lockFd);
        return DosStatus{};
    }

    int error = SyncRetrying(file.fd);
    int closeError = CloseDescriptor(file.fd);
    if (error == 0)
        error = closeError;
    if (error == 0 && RetryInterrupted([&] { return rename(file.newPath.c_str(), file.targetPath.c_str()); }) != 0)
        error = errno;
    if (error != 0) {
        RemoveNewFile(file.newPath);
        close(file.lockFd);
        return FailureForErrno(error, HostCall::Finish);
    }

    // The new content is in place now; only its durability is in question.
    error = SyncDirectory(DirectoryOf(file.targetPath));
    close(file.lockFd);
    if (error != 0)
        return FailureForErrno(error, HostCall::Finish);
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
        return OpenForReplacing(path, entry, handle);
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

    int fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return Status(DosAccessDenied);
        return FailureForErrno(errno, HostCall::Create);
    }
    return LockAndRegister(fd, DosWriteAccess, false, path, handle);
}

DosStatus DosReadFile(DosHandle handle, char* buffer, uint16_t count, uint16_t& done)
{
    done = 0;
    OpenFile* file = FileOf(handle);
    if (file == nullptr)
        return Status(DosInvalidHandle);
    if (file->access != DosReadAccess)
        return Status(DosAccessDenied);
    ssize_t got;
    do
        got = read(file->fd, buffer, count);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return FailureForErrno(errno, HostCall::Read, file->characterDevice);
    done = static_cast<uint16_t>(got);
    return DosStatus{};
}

DosStatus DosWriteFile(DosHandle handle, const char* buffer, uint16_t count, uint16_t& done)
{
    done = 0;
    OpenFile* file = FileOf(handle);
    if (file == nullptr)
        return Status(DosInvalidHandle);
    if (file->access != DosWriteAccess)
        return Status(DosAccessDenied);
    file->written = true;

    if (count == 0) {
        // Only appends happen, so there is something to cut only when a
        // cut would shorten the file.
        if (file->position < file->size) {
            int result;
            do
                result = ftruncate(file->fd, file->position);
            while (result != 0 && errno == EINTR);
            if (result != 0) {
                file->failed = true;
                return FailureForErrno(errno, HostCall::Write, file->characterDevice);
            }
            file->size = file->position;
        }
        return DosStatus{};
    }

    while (done < count) {
        ssize_t put = write(file->fd, buffer + done, count - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0) {
            HostAnswer answer = AnswerForErrno(errno, HostCall::Write, file->characterDevice);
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
    OpenFile* found = FileOf(handle);
    if (found == nullptr)
        return Status(DosInvalidHandle);
    // The handle is released before anything can fail, so a failure never
    // leaves it open for a second close.
    OpenFile file = *found;
    *found = OpenFile{};

    if (file.replacing)
        return FinishReplacement(file);
    int error = CloseDescriptor(file.fd);
    if (error != 0)
        return FailureForErrno(error, HostCall::Finish, file.characterDevice);
    return DosStatus{};
}

bool DosIsCharacterDevice(DosHandle handle)
{
    if (const OpenFile* file = FileOf(handle))
        return file->characterDevice;
    struct stat info;
    return handle >= 0 && handle < FirstFileHandle && fstat(handle, &info) == 0 && S_ISCHR(info.st_mode);
}
