// The journal of an in-place write on POSIX: written and synced before the
// write, removed after it, and put back by the next run after a cut.
#include "host/posix/journal_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/journal.h"
#include "host/posix/host_paths.h"
#include "host/posix/in_place.h"
#include "host/posix/posix_calls.h"

namespace {

std::string DirectoryOf(const std::string& path)
{
    std::string directory = std::filesystem::path(path).parent_path().string();
    return directory.empty() ? "." : directory;
}

std::string BaseNameOf(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

// Words for the operator; failures are dropped.
void Say(const std::string& words)
{
    std::string line = "velktag: " + words + "\n";
    size_t done = 0;
    SysWrite(2, line.data(), line.size(), done);
}

// The file's own path, at the end of any links, as the kernel knows it
// through fd; the path given where /proc is not there. 0 or the errno.
int OwnPath(int fd, const std::string& path, std::string& own)
{
    own = path;
    std::vector<char> buffer(4096);
    size_t length = 0;
    int error = SysReadLink("/proc/self/fd/" + std::to_string(fd), buffer.data(), buffer.size(), length);
    if (error != 0)
        return error == ENOENT ? 0 : error;
    if (length > 0 && length < buffer.size() && buffer[0] == '/')
        own.assign(buffer.data(), length);
    return 0;
}

// The volume's own number where it has one (ext4's comes from its UUID),
// which stays when the volume is attached again; else the device number.
uint64_t VolumeNumber(int fd, const struct stat& info)
{
    struct statvfs volume {};
    if (SysFileSystemStat(fd, volume) == 0 && volume.f_fsid != 0)
        return volume.f_fsid;
    return info.st_dev;
}

std::string StateDirectory()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return std::string(state) + "/velktag";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.local/state/velktag";
    return "";
}

int SyncDirectory(const std::string& directory)
{
    int fd = -1;
    if (int error = SysOpen(directory, O_RDONLY | O_DIRECTORY, 0, fd))
        return error;
    int error = SysSync(fd);
    SysClose(fd);
    // A file system that cannot sync a directory keeps it its own way.
    return error == EINVAL ? 0 : error;
}

// Makes directory and the missing ones above it, for its owner only.
int MakeDirectories(const std::string& directory)
{
    struct stat info {};
    if (SysStat(directory, info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    std::string parent = DirectoryOf(directory);
    if (parent != directory)
        if (int error = MakeDirectories(parent))
            return error;
    if (mkdir(directory.c_str(), 0700) != 0)
        return errno == EEXIST ? 0 : errno;
    // Its entry must last as the journal in it does.
    return SyncDirectory(parent);
}

int WriteAll(int fd, const std::string& bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        size_t put = 0;
        if (int error = SysWrite(fd, bytes.data() + at, bytes.size() - at, put))
            return error;
        if (put == 0)
            return ENOSPC;
        at += put;
    }
    return 0;
}

bool NotWritable(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// Writes the journal as name in directory, new, and syncs it and the
// directory. 0 or the errno, and nothing left behind; EEXIST when a
// journal is there already. A journal cut short by a crash here is told by
// its checksum, and the file was not touched yet.
int PlaceJournal(const std::string& directory, const std::string& name, const std::string& bytes)
{
    std::string path = HostJoin(directory, name);
    int fd = -1;
    if (int error = SysOpen(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, fd))
        return error;
    int error = WriteAll(fd, bytes);
    if (error == 0)
        error = SysSync(fd);
    int closed = SysClose(fd);
    if (error == 0)
        error = closed;
    // A directory that can be written but not read (733) cannot be synced:
    // a journal there might not be found after a cut.
    if (error == 0)
        error = SyncDirectory(directory);
    if (error != 0)
        SysUnlink(path);
    return error;
}

int ReadFile(const std::string& path, std::string& bytes)
{
    int fd = -1;
    if (int error = SysOpen(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, fd))
        return error;
    struct stat info {};
    int error = SysFileStat(fd, info);
    if (error == 0 && !S_ISREG(info.st_mode))
        error = EINVAL;
    if (error == 0)
        error = ReadWholeFile(fd, bytes, info);
    SysClose(fd);
    return error;
}

// The old bytes back into the file open as fd, synced.
int PutBack(int fd, const std::string& old)
{
    int writer = -1;
    if (int error = OpenAnew(fd, O_RDWR, writer))
        return error;
    size_t at = 0;
    int error = 0;
    while (error == 0 && at < old.size()) {
        size_t put = 0;
        error = SysWriteAt(writer, old.data() + at, old.size() - at, static_cast<off_t>(at), put);
        if (error == 0 && put == 0)
            error = ENOSPC;
        at += put;
    }
    // Cut only where the length differs: fusefat refuses a cut to the
    // length a file has.
    struct stat info {};
    if (error == 0)
        error = SysFileStat(writer, info);
    if (error == 0 && info.st_size != static_cast<off_t>(old.size()))
        error = SysTruncate(writer, static_cast<off_t>(old.size()));
    if (error == 0)
        error = SysSync(writer);
    int closed = SysClose(writer);
    return error != 0 ? error : closed;
}

void Remove(const std::string& journal)
{
    if (SysUnlink(journal) == 0)
        SyncDirectory(DirectoryOf(journal));
}

bool Refused(int error)
{
    return error == EACCES || error == EPERM;
}

// The journal's verdict carried out; putBack tells whether the old bytes
// went back. 0 or the errno.
int Recover(int fd, const std::string& file, const std::string& journal, bool& putBack)
{
    std::string bytes;
    if (int error = ReadFile(journal, bytes))
        return error == ENOENT ? 0 : error;
    // Cut while it was written: the file itself was not touched yet.
    JournalRecord record;
    if (!DecodeJournal(bytes, record)) {
        Say("the journal " + journal + " was never finished; removed");
        Remove(journal);
        return 0;
    }
    std::string current;
    struct stat now {};
    if (int error = ReadWholeFile(fd, current, now))
        return error;
    switch (JudgeJournal(record, current)) {
    case JournalVerdict::NotThisFile:
        Say("the journal " + journal + " does not fit " + file + "; left alone");
        return 0;
    case JournalVerdict::PutBack:
        if (int error = PutBack(fd, record.old))
            return error;
        Say(file + " was cut in the middle of a write; its old content was put back from " + journal);
        putBack = true;
        break;
    case JournalVerdict::Finished:
        break;
    }
    Remove(journal);
    return 0;
}

// Whether another process holds a lock on the file that keeps readers out:
// a run writing it. 0 or the errno.
int WrittenByAnother(int fd, bool& written)
{
    int error = SysLockHeldByOther(fd, F_RDLCK, written);
    // A file system without locks has no writer to wait for.
    return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP ? 0 : error;
}

// The recovery for the file open as fd (info); 0 or the errno.
int RecoverFile(int fd, const std::string& path, const struct stat& info, bool& putBack)
{
    bool written = false;
    if (int error = WrittenByAnother(fd, written))
        return error;
    if (written)
        return 0;
    std::string file;
    if (int error = OwnPath(fd, path, file))
        return error;
    std::string beside = HostJoin(DirectoryOf(file), JournalNameBeside(BaseNameOf(file)));
    if (int error = Recover(fd, file, beside, putBack))
        return error;
    std::string state = StateDirectory();
    if (state.empty())
        return 0;
    int error = Recover(fd, file, HostJoin(state, JournalNameByIdentity(VolumeNumber(fd, info), info.st_ino)),
                        putBack);
    // A state directory that this user cannot reach holds no journal of its.
    return error == ENOTDIR || Refused(error) ? 0 : error;
}

}  // namespace

int SaveJournal(int fd, const std::string& path, const std::string& old, const std::string& content,
                JournalPlace& place)
{
    place = JournalPlace{};
    struct stat info {};
    if (int error = SysFileStat(fd, info))
        return error;
    std::string file;
    if (int error = OwnPath(fd, path, file))
        return error;
    uint64_t volume = VolumeNumber(fd, info);
    std::string bytes = EncodeJournal(JournalRecord{volume, info.st_ino, old, content});

    std::string directory = DirectoryOf(file);
    std::string name = JournalNameBeside(BaseNameOf(file));
    int error = PlaceJournal(directory, name, bytes);
    if (NotWritable(error)) {
        directory = StateDirectory();
        name = JournalNameByIdentity(volume, info.st_ino);
        error = directory.empty() ? ENOENT : MakeDirectories(directory);
        if (error == 0)
            error = PlaceJournal(directory, name, bytes);
        if (error != 0 && error != EEXIST && error != ENOSPC) {
            Say("no journal can be kept for " + file + " (" + std::strerror(error) +
                "); a cut during this write could tear it");
            return 0;
        }
    }
    if (error == EEXIST)
        Say("a journal of " + file + " that was not put back is in the way: " + HostJoin(directory, name));
    if (error != 0)
        return error;
    place.path = HostJoin(directory, name);
    place.directory = directory;
    return 0;
}

void DropJournal(const JournalPlace& place)
{
    if (place.path.empty())
        return;
    if (SysUnlink(place.path) == 0)
        SyncDirectory(place.directory);
}

int UndoFromJournal(int fd, const std::string& old, const JournalPlace& place)
{
    int error = PutBack(fd, old);
    if (error == 0)
        DropJournal(place);
    return error;
}

int RecoverFromJournal(int& fd, const std::string& path)
{
    struct stat info {};
    if (int error = SysFileStat(fd, info))
        return error;
    if (!S_ISREG(info.st_mode))
        return 0;
    bool putBack = false;
    int error = RecoverFile(fd, path, info, putBack);
    // A journal this user may not read or remove is left as it is.
    if (Refused(error)) {
        Say("a journal of " + path + " could not be looked at (" + std::strerror(error) + "); left alone");
        return 0;
    }
    if (error != 0 || !putBack)
        return error;
    // fusefat shows a descriptor the file as it was when it was opened.
    int fresh = -1;
    if ((error = OpenAnew(fd, O_RDONLY | O_NONBLOCK, fresh)) != 0)
        return error;
    SysClose(fd);
    fd = fresh;
    return 0;
}
