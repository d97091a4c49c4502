// The system call wrappers, and the one place that knows about EINTR.
#include "host/posix/posix_calls.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace {

// Makes the call until no signal interrupts it: 0, or the errno of its
// failure. The call answers -1 with errno on a failure, as most do.
template <typename Call>
int Retried(Call call)
{
    for (;;) {
        // Only -1 counts as failure, so a call that answers a descriptor or a byte count passes
        // with any other value, 0 included. errno is read straight after the failed call, before
        // anything else could overwrite it.
        if (call() != -1)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

// Retried for a call that answers a count or -1: the count in done.
template <typename Call>
int RetriedCount(Call call, size_t& done)
{
    // Cleared first, so that a failed call leaves 0 here and not the count of an earlier one.
    done = 0;
    ssize_t count = 0;
    // The lambda both stores the count and returns it, so Retried can test it for -1 while the
    // value survives. A read at the end of a file gives error 0 with done 0, and a short count is
    // handed on as it is.
    int error = Retried([&] { return count = call(); });
    if (error == 0)
        done = static_cast<size_t>(count);
    return error;
}

}  // namespace

int SysOpen(const std::string& path, int flags, mode_t mode, int& fd)
{
    // The assignment inside the lambda leaves fd at -1 after a failure. O_CLOEXEC keeps the
    // descriptor out of programs started by exec, and O_NOCTTY keeps an opened terminal from
    // becoming the controlling one.
    return Retried([&] { return fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode); });
}

int SysClose(int fd)
{
    // Not retried: Linux has released the descriptor even when close answers EINTR, and a second
    // close could hit the same number just given to another thread.
    if (close(fd) != 0 && errno != EINTR)
        return errno;
    return 0;
}

int SysRead(int fd, void* buffer, size_t count, size_t& done)
{
    return RetriedCount([&] { return read(fd, buffer, count); }, done);
}

int SysWrite(int fd, const void* bytes, size_t count, size_t& done)
{
    return RetriedCount([&] { return write(fd, bytes, count); }, done);
}

int SysReadAt(int fd, void* buffer, size_t count, off_t offset, size_t& done)
{
    // Leaves the file's own offset where it was, unlike SysRead.
    return RetriedCount([&] { return pread(fd, buffer, count, offset); }, done);
}

int SysWriteAt(int fd, const void* bytes, size_t count, off_t offset, size_t& done)
{
    return RetriedCount([&] { return pwrite(fd, bytes, count, offset); }, done);
}

int SysStat(const std::string& path, struct stat& info)
{
    return Retried([&] { return stat(path.c_str(), &info); });
}

int SysLinkStat(const std::string& path, struct stat& info)
{
    return Retried([&] { return lstat(path.c_str(), &info); });
}

int SysFileStat(int fd, struct stat& info)
{
    return Retried([&] { return fstat(fd, &info); });
}

int SysFileStatx(int fd, unsigned int mask, struct statx& info)
{
    // The empty name with AT_EMPTY_PATH asks about fd itself, which may be an O_PATH handle.
    return Retried([&] { return statx(fd, "", AT_EMPTY_PATH, mask, &info); });
}

int SysFileSystemStat(int fd, struct statvfs& info)
{
    return Retried([&] { return fstatvfs(fd, &info); });
}

int SysFileSystemType(int fd, int64_t& type)
{
    struct statfs volume {};
    int error = Retried([&] { return fstatfs(fd, &volume); });
    // The width and sign of f_type differ between architectures, so it is widened to one type.
    // IsMagicLink compares the result with PROC_SUPER_MAGIC.
    type = error == 0 ? static_cast<int64_t>(volume.f_type) : 0;
    return error;
}

int SysLinkStatAt(int directoryFd, const std::string& name, struct stat& info)
{
    // A link at name is described itself; SysStatAt, with flags 0, describes what it leads to.
    return Retried([&] { return fstatat(directoryFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW); });
}

int SysStatAt(int directoryFd, const std::string& name, struct stat& info)
{
    return Retried([&] { return fstatat(directoryFd, name.c_str(), &info, 0); });
}

int SysOpenAt(int directoryFd, const std::string& name, int flags, mode_t mode, int& fd)
{
    return Retried([&] { return fd = openat(directoryFd, name.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode); });
}

int SysRenameAt(int directoryFd, const std::string& from, const std::string& to, unsigned int flags)
{
    return Retried([&] { return renameat2(directoryFd, from.c_str(), directoryFd, to.c_str(), flags); });
}

int SysMakeDirectory(const std::string& path, mode_t mode)
{
    return Retried([&] { return mkdir(path.c_str(), mode); });
}

int SysUnlinkAt(int directoryFd, const std::string& name)
{
    // Without AT_REMOVEDIR a directory is not removed but answered with an error.
    return Retried([&] { return unlinkat(directoryFd, name.c_str(), 0); });
}

int SysGetFileFlags(int fd, int& flags)
{
    return Retried([&] { return ioctl(fd, FS_IOC_GETFLAGS, &flags); });
}

int SysSetFileFlags(int fd, int flags)
{
    return Retried([&] { return ioctl(fd, FS_IOC_SETFLAGS, &flags); });
}

int SysLockOpenFile(int fd, short type)
{
    // The zeroed l_start and l_len cover the file from its first byte to its end, however far it
    // grows, and l_pid has to be 0 for the F_OFD commands. The lock belongs to the open file
    // description, so closing another descriptor opened separately on the same file does not drop
    // it. F_OFD_SETLK does not wait: a conflict comes back as an errno.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return Retried([&] { return fcntl(fd, F_OFD_SETLK, &lock); });
}

int SysFlock(int fd, bool exclusive)
{
    // LOCK_NB makes a conflicting lock fail with EWOULDBLOCK at once instead of waiting.
    return Retried([&] { return flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB); });
}

int SysUnlockOpenFile(int fd)
{
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    int error = Retried([&] { return fcntl(fd, F_OFD_SETLK, &lock); });
    // Tried even when the first unlock failed, so that one failure does not leave both kinds of
    // lock held; the first error is the one told.
    int flocked = Retried([&] { return flock(fd, LOCK_UN); });
    return error != 0 ? error : flocked;
}

int SysLockWholeFile(int fd, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    // This lock belongs to the process, not to the open file: closing any descriptor of the same
    // file in this process drops it.
    return Retried([&] { return fcntl(fd, F_SETLK, &lock); });
}

int SysLockHeldByOther(int fd, short type, bool& held)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    held = false;
    int error = Retried([&] { return fcntl(fd, F_GETLK, &lock); });
    // F_GETLK overwrites lock with a conflicting one, or sets l_type to F_UNLCK where none
    // conflicts. Asked for F_WRLCK while another process holds F_RDLCK, held is true; asked for
    // F_RDLCK in the same case, it is false. Locks of this process itself do not conflict.
    held = error == 0 && lock.l_type != F_UNLCK;
    return error;
}

int SysDuplicate(int fd, int& copy)
{
    // The copy shares the open file description, with its offset and status flags, but is closed
    // on its own. Close-on-exec does not carry over to a duplicate, so it is asked for here.
    return Retried([&] { return copy = fcntl(fd, F_DUPFD_CLOEXEC, 0); });
}

int SysTruncate(int fd, off_t length)
{
    return Retried([&] { return ftruncate(fd, length); });
}

int SysSync(int fd)
{
    return Retried([&] { return fsync(fd); });
}

int SysReserve(int fd, off_t length)
{
    // Blocks are set aside while the file's size stays as it is, so readers do not see the
    // reserved part.
    return Retried([&] { return fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length); });
}

int SysBlockSignals(const sigset_t& blocked, sigset_t& before)
{
    // Adds to the mask in force and keeps the earlier one in before, which SysRestoreSignals needs
    // to undo exactly this change.
    return sigprocmask(SIG_BLOCK, &blocked, &before) == 0 ? 0 : errno;
}

int SysRestoreSignals(const sigset_t& before)
{
    return sigprocmask(SIG_SETMASK, &before, nullptr) == 0 ? 0 : errno;
}

int SysIgnoreSignal(int signal)
{
    return ::signal(signal, SIG_IGN) == SIG_ERR ? errno : 0;
}

int SysRealTime(timespec& now)
{
    return clock_gettime(CLOCK_REALTIME, &now) == 0 ? 0 : errno;
}

int SysReadLink(const std::string& path, char* buffer, size_t size, size_t& length)
{
    // readlink adds no closing NUL and cuts a long text without an error, so a length equal to
    // size may mean a cut text.
    return RetriedCount([&] { return readlink(path.c_str(), buffer, size); }, length);
}

int SysReadLinkOf(int fd, char* buffer, size_t size, size_t& length)
{
    // The empty name reads the link that fd itself holds, which takes a handle opened with O_PATH
    // and O_NOFOLLOW, as LookAt opens it. ReadText treats a full buffer as too long a text.
    return RetriedCount([&] { return readlinkat(fd, "", buffer, size); }, length);
}

int SysChangeOwner(int fd, uid_t owner, gid_t group)
{
    // A change of owner can clear the set-user-ID and set-group-ID bits, so a mode that is to keep
    // them has to be set afterwards.
    return Retried([&] { return fchown(fd, owner, group); });
}

int SysChangeMode(int fd, mode_t mode)
{
    return Retried([&] { return fchmod(fd, mode); });
}

int SysListAttributes(int fd, char* list, size_t size, size_t& length)
{
    // With size 0 nothing is written and length is the room needed. The names come one after
    // another, each ended by a NUL.
    return RetriedCount([&] { return flistxattr(fd, list, size); }, length);
}

int SysGetAttribute(int fd, const char* name, char* value, size_t size, size_t& length)
{
    return RetriedCount([&] { return fgetxattr(fd, name, value, size); }, length);
}

int SysGetAttributeOfPath(const std::string& path, const char* name, char* value, size_t size, size_t& length)
{
    return RetriedCount([&] { return getxattr(path.c_str(), name, value, size); }, length);
}

int SysSetAttribute(int fd, const std::string& name, const std::string& value)
{
    // Flags 0 creates the attribute or replaces it. The value goes with its size and may hold NUL
    // bytes; the name ends at its first one.
    return Retried([&] { return fsetxattr(fd, name.c_str(), value.data(), value.size(), 0); });
}

int SysRemoveAttribute(int fd, const std::string& name)
{
    return Retried([&] { return fremovexattr(fd, name.c_str()); });
}

int SysOpenDirectory(const std::string& path, DIR*& listing)
{
    return Retried([&] {
        listing = opendir(path.c_str());
        return listing == nullptr ? -1 : 0;
    });
}

int SysOpenDirectoryOf(int fd, DIR*& listing)
{
    return Retried([&] {
        // Once this succeeds the listing owns fd, and SysCloseDirectory closes both; after a
        // failure fd is still the caller's to close.
        listing = fdopendir(fd);
        return listing == nullptr ? -1 : 0;
    });
}

int SysReadDirectory(DIR* listing, const dirent*& item)
{
    // Only errno tells the end of the listing from a failure.
    return Retried([&] {
        // Cleared on each try, since readdir leaves errno alone at the end of the listing. The end
        // is thus 0 with a null item. An item belongs to the listing and may be overwritten by the
        // next read.
        errno = 0;
        item = readdir(listing);
        return item == nullptr && errno != 0 ? -1 : 0;
    });
}

void SysCloseDirectory(DIR* listing)
{
    closedir(listing);
}

int SysWorkingDirectory(std::string& path)
{
    char buffer[PATH_MAX];
    int error = Retried([&] { return getcwd(buffer, sizeof buffer) == nullptr ? -1 : 0; });
    if (error == 0)
        path = buffer;
    return error;
}

int SysFileSizeLimit(rlimit& limit)
{
    return Retried([&] { return getrlimit(RLIMIT_FSIZE, &limit); });
}

bool SysIsTerminal(int fd)
{
    return isatty(fd) == 1;
}

int SysTerminalColumns(int fd, uint16_t& columns)
{
    winsize size {};
    int error = Retried([&] { return ioctl(fd, TIOCGWINSZ, &size); });
    columns = error == 0 ? size.ws_col : 0;
    return error;
}

int SysGetTerminal(int fd, termios& mode)
{
    return Retried([&] { return tcgetattr(fd, &mode); });
}

int SysSetTerminal(int fd, const termios& mode)
{
    return Retried([&] { return tcsetattr(fd, TCSANOW, &mode); });
}

namespace {

// The process's effective capabilities below 32, by capget(2); false
// where they cannot be asked.
bool EffectiveCapabilities(uint32_t& effective)
{
    // Version 3 hands back 64 capabilities in two 32-bit halves, so data needs two elements
    // although only the first is used. Pid 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    effective = data[0].effective;
    return true;
}

}  // namespace

bool SysHasFileSystemCapabilities()
{
    uint32_t effective = 0;
    // Where capabilities cannot be asked, the effective user decides: the superuser is taken to
    // have them.
    if (!EffectiveCapabilities(effective))
        return geteuid() == 0;
    // Any one of the five is enough. They are bits 0 to 4, a mask of 0x1f, so a process holding
    // only CAP_SETFCAP (bit 31) answers false. Linux takes these from the effective set when the
    // file-system user changes from 0 to another, so the answer depends on when it is asked.
    const uint32_t passing = 1u << CAP_CHOWN | 1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH |
                             1u << CAP_FOWNER | 1u << CAP_FSETID;
    return (effective & passing) != 0;
}

bool SysMayGiveFileCapabilities()
{
    uint32_t effective = 0;
    if (!EffectiveCapabilities(effective))
        return geteuid() == 0;
    return (effective & (1u << CAP_SETFCAP)) != 0;
}

// setfsuid and setfsgid answer the old id whatever happens: the new one is
// asked for to tell.
int SysSetFileSystemUser(uid_t uid)
{
    setfsuid(uid);
    return SysFileSystemUser() == uid ? 0 : EPERM;
}

int SysSetFileSystemGroup(gid_t gid)
{
    setfsgid(gid);
    return SysFileSystemGroup() == gid ? 0 : EPERM;
}

uid_t SysFileSystemUser()
{
    // The id -1 is not valid, so this call changes nothing and just answers the current id.
    return static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1)));
}

gid_t SysFileSystemGroup()
{
    return static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1)));
}

int SysGetGroups(std::vector<gid_t>& groups)
{
    int count = getgroups(0, nullptr);
    if (count < 0)
        return errno;
    groups.assign(static_cast<size_t>(count), 0);
    count = getgroups(count, groups.data());
    if (count < 0)
        return errno;
    // The second call may find fewer groups than the first counted, and the zeros left over would
    // otherwise pass for root's group.
    groups.resize(static_cast<size_t>(count));
    return 0;
}

int SysSetGroups(const std::vector<gid_t>& groups)
{
    // Replaces the whole supplementary list; an empty vector drops every such group.
    return setgroups(groups.size(), groups.data()) == 0 ? 0 : errno;
}

uid_t SysEffectiveUser()
{
    return geteuid();
}

#ifndef VELKTAG_NO_NAME_SERVICE
int SysUserEntry(uid_t uid, std::string& name, gid_t& primary, std::string& home)
{
    passwd entry {};
    passwd* found = nullptr;
    std::vector<char> buffer(1024);
    for (;;) {
        int error = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        // The buffer grows from 1024 fourfold up to 1048576 bytes; at that size ERANGE is no
        // longer retried and is returned as the error below.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        // getpwuid_r returns its error instead of setting errno, so Retried does not fit here.
        if (error == EINTR)
            continue;
        // Several errnos mean only that the user is not there.
        if (found == nullptr && (error == 0 || error == ENOENT || error == ESRCH || error == EBADF || error == EPERM))
            return ENOENT;
        if (error != 0)
            return error;
        // The entry's strings point into buffer, which ends with this call, so they are copied
        // out.
        name = entry.pw_name;
        primary = entry.pw_gid;
        home = entry.pw_dir != nullptr ? entry.pw_dir : "";
        return 0;
    }
}

int SysGroupList(const std::string& name, gid_t primary, std::vector<gid_t>& groups)
{
    // getgrouplist answers -1 and the count it needs while the list is
    // too short for them all.
    int count = 16;
    // For a user in 40 groups the first try asks for 16, learns 40, and the second fits. Should
    // the count not grow, it doubles, reaching 2048 on the eighth and last try.
    for (int attempt = 0; attempt < 8; ++attempt) {
        groups.assign(static_cast<size_t>(count), 0);
        int asked = count;
        if (getgrouplist(name.c_str(), primary, groups.data(), &count) >= 0) {
            // count is now the number found, so 3 groups leave 3 entries and not 16 padded with
            // zeros.
            groups.resize(static_cast<size_t>(count));
            return 0;
        }
        if (count <= asked)
            count = asked * 2;
    }
    // No partial list is left for a caller to take as the user's groups.
    groups.clear();
    return ENOMEM;
}
#endif
