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
#include <optional>
#include <utility>
#include <vector>

#include "host/host_notices.h"
#include "host/portable/journal.h"
#include "host/posix/posix_paths.h"
#include "host/posix/in_place.h"
#include "host/posix/owned.h"
#include "host/posix/posix_calls.h"

namespace {

std::string DirectoryOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}


// The path of a file or directory as the kernel knows it through fd, for
// what is said only (asked only then); name where /proc is not there.
std::string ShownPath(int fd, const std::string& name)
{
    std::vector<char> buffer(4096);
    size_t length = 0;
    if (SysReadLink("/proc/self/fd/" + std::to_string(fd), buffer.data(), buffer.size(), length) == 0 &&
        length > 0 && length < buffer.size() && buffer[0] == '/')
        return std::string(buffer.data(), length);
    return name;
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

int SyncDirectory(int directoryFd)
{
    OwnedFd fd;
    if (int error = SysOpenAt(directoryFd, ".", O_RDONLY | O_DIRECTORY, 0, fd.fd))
        return error;
    int error = SysSync(fd.fd);
    // A file system that cannot sync a directory keeps it its own way.
    return error == EINVAL ? 0 : error;
}

int SyncDirectory(const std::string& directory)
{
    OwnedFd fd;
    if (int error = SysOpen(directory, O_RDONLY | O_DIRECTORY, 0, fd.fd))
        return error;
    int error = SysSync(fd.fd);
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

// The state directory, made where missing and held: 0 or the errno.
int HoldStateDirectory(int& fd)
{
    std::string directory = StateDirectory();
    if (directory.empty())
        return ENOENT;
    if (int error = MakeDirectories(directory))
        return error;
    return SysOpen(directory, O_PATH | O_DIRECTORY, 0, fd);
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

// Writes the journal as name in directoryFd, new (never through a link
// planted there), and syncs it and the directory. 0 or the errno, and
// nothing left behind; EEXIST when a journal is there already. A journal
// cut short by a crash here is told by its checksum, and the file was not
// touched yet.
int PlaceJournal(int directoryFd, const std::string& name, const std::string& bytes)
{
    OwnedFd fd;
    if (int error = SysOpenAt(directoryFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, fd.fd))
        return error;
    int error = WriteAll(fd.fd, bytes);
    if (error == 0)
        error = SysSync(fd.fd);
    int closed = SysClose(fd.Release());
    if (error == 0)
        error = closed;
    // A directory that can be written but not read (733) cannot be synced:
    // a journal there might not be found after a cut.
    if (error == 0)
        error = SyncDirectory(directoryFd);
    if (error != 0)
        SysUnlinkAt(directoryFd, name);
    return error;
}

// Lets go of the state directory's handle (the held directory is the
// caller's).
void Release(JournalPlace& place)
{
    place = JournalPlace{};
}

// The state directory's journal, in its user's rights; nothing elsewhere.
void TakeJournalsUser(std::optional<RunsOwnRights>& own, const OwnerRights* rights)
{
    if (rights != nullptr)
        own.emplace(*rights);
}

// Beside the file, or in the run's own state directory.
int PlaceInStateDirectory(const OwnerRights& rights, uint64_t volume, ino_t inode, const std::string& bytes,
                          JournalPlace& place)
{
    RunsOwnRights own(rights);
    place = JournalPlace{};
    place.name = JournalNameByIdentity(volume, inode);
    place.rights = &rights;
    if (int error = HoldStateDirectory(place.stateDirectory.fd))
        return error;
    place.directoryFd = place.stateDirectory.fd;
    return PlaceJournal(place.directoryFd, place.name, bytes);
}

// Opens the journal name in directoryFd, only when it is a plain file: a
// handle that only names it first, its type asked of that, then the file
// reopened through it, so that nothing planted there (a link, a FIFO, a
// device) is ever followed or opened. EINVAL: no plain file.
int OpenJournal(int directoryFd, const std::string& name, OwnedFd& fd, struct stat& info)
{
    OwnedFd handle;
    if (int error = SysOpenAt(directoryFd, name, O_PATH | O_NOFOLLOW, 0, handle.fd))
        return error;
    if (int error = SysFileStat(handle.fd, info))
        return error;
    if (!S_ISREG(info.st_mode))
        return EINVAL;
    return OpenAnew(handle.fd, O_RDONLY | O_NONBLOCK, fd.fd);
}

int ReadJournal(int directoryFd, const std::string& name, std::string& bytes)
{
    OwnedFd fd;
    struct stat info {};
    if (int error = OpenJournal(directoryFd, name, fd, info))
        return error;
    return ReadWholeFile(fd.fd, bytes, info);
}

// The old bytes back into the file open as fd, synced.
int PutBack(int fd, const std::string& old)
{
    OwnedFd owned;
    if (int error = OpenAnew(fd, O_RDWR, owned.fd))
        return error;
    int writer = owned.fd;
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
    int closed = SysClose(owned.Release());
    return error != 0 ? error : closed;
}

void Remove(int directoryFd, const std::string& name, const OwnerRights* rights)
{
    std::optional<RunsOwnRights> own;
    TakeJournalsUser(own, rights);
    if (SysUnlinkAt(directoryFd, name) == 0)
        SyncDirectory(directoryFd);
}

bool Refused(int error)
{
    return error == EACCES || error == EPERM;
}

// A journal looked for: its directory, its name, and the rights it is
// read and removed with (null: those held, beside the file).
struct JournalAt {
    int directoryFd = -1;
    std::string name;
    std::string stateDirectory;  // for what is said of a journal there
    const OwnerRights* rights = nullptr;
};

// The path of a journal beside the file, for what is said: in the held
// directory, whatever the file's name leads to.
std::string ShownBeside(int directoryFd, const std::string& name)
{
    return PosixJoin(ShownPath(directoryFd, "."), name);
}

// The journal's path, for what is said.
std::string Shown(const JournalAt& journal)
{
    if (journal.rights != nullptr)
        return PosixJoin(journal.stateDirectory, journal.name);
    return ShownBeside(journal.directoryFd, journal.name);
}

// The journal's verdict carried out; putBack tells whether the old bytes
// went back. The file itself is written with the rights held. 0 or the
// errno.
int Recover(int fd, const std::string& name, const JournalAt& journal, bool& putBack)
{
    std::string bytes;
    {
        std::optional<RunsOwnRights> own;
        TakeJournalsUser(own, journal.rights);
        if (int error = ReadJournal(journal.directoryFd, journal.name, bytes))
            return error == ENOENT ? 0 : error;
    }
    // Cut while it was written: the file itself was not touched yet.
    JournalRecord record;
    if (!DecodeJournal(bytes, record)) {
        TellHostNotice(HostNotice::JournalUnfinished, {"", Shown(journal), ""});
        Remove(journal.directoryFd, journal.name, journal.rights);
        return 0;
    }
    std::string current;
    struct stat now {};
    if (int error = ReadWholeFile(fd, current, now))
        return error;
    switch (JudgeJournal(record, current)) {
    case JournalVerdict::NotThisFile:
        TellHostNotice(HostNotice::JournalLeftAlone, {ShownPath(fd, name), Shown(journal), ""});
        return 0;
    case JournalVerdict::PutBack:
        if (int error = PutBack(fd, record.old))
            return error;
        TellHostNotice(HostNotice::JournalPutBack, {ShownPath(fd, name), Shown(journal), ""});
        putBack = true;
        break;
    case JournalVerdict::Finished:
        break;
    }
    Remove(journal.directoryFd, journal.name, journal.rights);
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

// The journal in the run's own state directory, where it has one.
int RecoverFromStateDirectory(int fd, const std::string& name, const struct stat& info, const OwnerRights& rights,
                              bool& putBack)
{
    JournalAt journal;
    OwnedFd directory;
    {
        RunsOwnRights own(rights);
        journal.stateDirectory = StateDirectory();
        if (journal.stateDirectory.empty())
            return 0;
        if (int error = SysOpen(journal.stateDirectory, O_PATH | O_DIRECTORY, 0, directory.fd))
            return error == ENOENT ? 0 : error;
    }
    journal.directoryFd = directory.fd;
    journal.name = JournalNameByIdentity(VolumeNumber(fd, info), info.st_ino);
    journal.rights = &rights;
    return Recover(fd, name, journal, putBack);
}

// The recovery for the file open as fd (info); 0 or the errno.
int RecoverFile(int fd, int directoryFd, const std::string& name, const struct stat& info,
                const OwnerRights& rights, bool& putBack)
{
    bool written = false;
    if (int error = WrittenByAnother(fd, written))
        return error;
    if (written)
        return 0;
    JournalAt beside{directoryFd, JournalNameBeside(name), "", nullptr};
    if (int error = Recover(fd, name, beside, putBack))
        return error;
    int error = RecoverFromStateDirectory(fd, name, info, rights, putBack);
    // A state directory that this user cannot reach holds no journal of its.
    return error == ENOTDIR || Refused(error) ? 0 : error;
}

}  // namespace

int SaveJournal(int fd, int directoryFd, const std::string& name, const OwnerRights& rights,
                const std::string& old, const std::string& content, JournalPlace& place)
{
    place = JournalPlace{};
    struct stat info {};
    if (int error = SysFileStat(fd, info))
        return error;
    uint64_t volume = VolumeNumber(fd, info);
    std::string bytes = EncodeJournal(JournalRecord{volume, info.st_ino, old, content});

    JournalPlace there;
    there.directoryFd = directoryFd;
    there.name = JournalNameBeside(name);
    int error = PlaceJournal(there.directoryFd, there.name, bytes);
    if (NotWritable(error)) {
        error = PlaceInStateDirectory(rights, volume, info.st_ino, bytes, there);
        if (error != 0 && error != EEXIST && error != ENOSPC) {
            TellHostNotice(HostNotice::JournalNotKept, {ShownPath(fd, name), "", std::strerror(error)});
            Release(there);
            return 0;
        }
    }
    if (error == EEXIST) {
        std::string shown = there.rights != nullptr ? PosixJoin(StateDirectory(), there.name)
                                                    : ShownBeside(directoryFd, there.name);
        TellHostNotice(HostNotice::JournalInTheWay, {ShownPath(fd, name), shown, ""});
    }
    if (error != 0) {
        Release(there);
        return error;
    }
    place = std::move(there);
    return 0;
}

void DropJournal(JournalPlace& place)
{
    if (place.directoryFd < 0)
        return;
    Remove(place.directoryFd, place.name, place.rights);
    Release(place);
}

int UndoFromJournal(int fd, const std::string& old, JournalPlace& place)
{
    int error = PutBack(fd, old);
    if (error == 0)
        DropJournal(place);
    Release(place);
    return error;
}

int RecoverFromJournal(OwnedFd& file, const struct stat& info, int directoryFd, const std::string& name,
                       const OwnerRights& rights)
{
    int fd = file.fd;
    if (!S_ISREG(info.st_mode))
        return 0;
    bool putBack = false;
    int error = RecoverFile(fd, directoryFd, name, info, rights, putBack);
    // A journal this user may not read or remove, or that is no plain file
    // (a link planted there is never followed), is left as it is.
    if (Refused(error) || error == ELOOP || error == EINVAL) {
        TellHostNotice(HostNotice::JournalUnreadable, {ShownPath(fd, name), "", std::strerror(error)});
        return 0;
    }
    if (error != 0 || !putBack)
        return error;
    // fusefat shows a descriptor the file as it was when it was opened.
    OwnedFd fresh;
    if ((error = OpenAnew(fd, O_RDONLY | O_NONBLOCK, fresh.fd)) != 0)
        return error;
    file = std::move(fresh);
    return 0;
}
