// The system calls of the POSIX host layer, one thin wrapper each. Every
// wrapper answers 0 or the errno of the failure, so no caller reads errno
// after other calls may have changed it; what a call gives comes back
// through its last arguments.
//
// The one rule for signals: a call that a signal interrupted did nothing,
// and DOS has no such failure to report, so it is made again. close is the
// one call not made again: after EINTR its descriptor is gone all the same
// and nothing was lost, so that answers 0.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <termios.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// open(2); O_CLOEXEC and O_NOCTTY are always added.
int SysOpen(const std::string& path, int flags, mode_t mode, int& fd);
// close(2).
int SysClose(int fd);
// read(2), write(2), pread(2), pwrite(2): done is what the call moved.
int SysRead(int fd, void* buffer, size_t count, size_t& done);
int SysWrite(int fd, const void* bytes, size_t count, size_t& done);
int SysReadAt(int fd, void* buffer, size_t count, off_t offset, size_t& done);
int SysWriteAt(int fd, const void* bytes, size_t count, off_t offset, size_t& done);

// stat(2), lstat(2), fstat(2), and statx(2) of an open file.
int SysStat(const std::string& path, struct stat& info);
int SysLinkStat(const std::string& path, struct stat& info);
int SysFileStat(int fd, struct stat& info);
int SysFileStatx(int fd, unsigned int mask, struct statx& info);
// fstatat(2) of a name in the directory directoryFd, not following a link,
// and following one.
int SysLinkStatAt(int directoryFd, const std::string& name, struct stat& info);
int SysStatAt(int directoryFd, const std::string& name, struct stat& info);
// openat(2) of a name in the directory directoryFd; O_CLOEXEC and O_NOCTTY
// are always added.
int SysOpenAt(int directoryFd, const std::string& name, int flags, mode_t mode, int& fd);

// fstatvfs(3).
int SysFileSystemStat(int fd, struct statvfs& info);
// fstatfs(2): the file system's type (its magic number), also of an
// O_PATH handle.
int SysFileSystemType(int fd, int64_t& type);

// fcntl(2) F_OFD_SETLK over the whole file: type F_RDLCK or F_WRLCK, not
// waited for. The lock is the open file's: closing another descriptor of
// the file does not let it go.
int SysLockOpenFile(int fd, short type);
// fcntl(2) F_SETLK over the whole file, the process's lock, for a kernel
// without F_OFD_SETLK (EINVAL).
int SysLockWholeFile(int fd, short type);
// flock(2) LOCK_SH or LOCK_EX, with LOCK_NB: not waited for.
int SysFlock(int fd, bool exclusive);
// fcntl(2) F_OFD_SETLK F_UNLCK and flock(2) LOCK_UN: the open file's locks
// let go.
int SysUnlockOpenFile(int fd);
// Whether another process holds a lock on the whole file that a lock of
// type would conflict with (F_GETLK).
int SysLockHeldByOther(int fd, short type, bool& held);
// fcntl(2) F_DUPFD_CLOEXEC.
int SysDuplicate(int fd, int& copy);
// ftruncate(2), fsync(2).
int SysTruncate(int fd, off_t length);
int SysSync(int fd);
// fallocate(2) FALLOC_FL_KEEP_SIZE from the start of the file: the blocks
// reserved, the size as it was; where the file system cannot reserve it
// answers EOPNOTSUPP.
int SysReserve(int fd, off_t length);
// sigprocmask(2) SIG_BLOCK and SIG_SETMASK.
int SysBlockSignals(const sigset_t& blocked, sigset_t& before);
int SysRestoreSignals(const sigset_t& before);
// signal(2) SIG_IGN: the signal no longer ends the process.
int SysIgnoreSignal(int signal);
// clock_gettime(2) CLOCK_REALTIME.
int SysRealTime(timespec& now);

// renameat2(2) within one directory: flags 0 or RENAME_EXCHANGE.
int SysRenameAt(int directoryFd, const std::string& from, const std::string& to, unsigned int flags);
// mkdir(2).
int SysMakeDirectory(const std::string& path, mode_t mode);
// unlinkat(2) of a file in the directory directoryFd.
int SysUnlinkAt(int directoryFd, const std::string& name);
// readlink(2).
int SysReadLink(const std::string& path, char* buffer, size_t size, size_t& length);
// readlinkat(2) of the link open as fd (O_PATH | O_NOFOLLOW).
int SysReadLinkOf(int fd, char* buffer, size_t size, size_t& length);

// ioctl(2) FS_IOC_GETFLAGS and FS_IOC_SETFLAGS: the file's chattr flags.
int SysGetFileFlags(int fd, int& flags);
int SysSetFileFlags(int fd, int flags);

// fchown(2), fchmod(2).
int SysChangeOwner(int fd, uid_t owner, gid_t group);
int SysChangeMode(int fd, mode_t mode);

// flistxattr(2), fgetxattr(2), fsetxattr(2), fremovexattr(2). A null buffer
// of size 0 asks for the length alone.
int SysListAttributes(int fd, char* list, size_t size, size_t& length);
int SysGetAttribute(int fd, const char* name, char* value, size_t size, size_t& length);
int SysSetAttribute(int fd, const std::string& name, const std::string& value);
int SysRemoveAttribute(int fd, const std::string& name);
// getxattr(2) of the file a path names, a link at its end followed (the
// extended attributes of an O_PATH handle, by /proc/self/fd). A null
// buffer of size 0 asks for the length alone.
int SysGetAttributeOfPath(const std::string& path, const char* name, char* value, size_t size, size_t& length);

// opendir(3), fdopendir(3) (which takes fd over), readdir(3) (item is
// null at the end), closedir(3).
int SysOpenDirectory(const std::string& path, DIR*& listing);
int SysOpenDirectoryOf(int fd, DIR*& listing);
int SysReadDirectory(DIR* listing, const dirent*& item);
void SysCloseDirectory(DIR* listing);

// getcwd(3), getrlimit(2) of RLIMIT_FSIZE.
int SysWorkingDirectory(std::string& path);
int SysFileSizeLimit(rlimit& limit);

// Whether the process has an effective capability that passes over file
// permissions or ownership (CAP_CHOWN, CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_FSETID), by capget(2); the
// superuser's test where that cannot be asked.
bool SysHasFileSystemCapabilities();
// Whether the process may give a file a capability (an effective
// CAP_SETFCAP), by capget(2); the superuser's test where that cannot be
// asked.
bool SysMayGiveFileCapabilities();
// setfsuid(2), setfsgid(2): 0, or EPERM when the id did not take.
int SysSetFileSystemUser(uid_t uid);
int SysSetFileSystemGroup(gid_t gid);
// The file-system user and group in effect.
uid_t SysFileSystemUser();
gid_t SysFileSystemGroup();
// getgroups(2), setgroups(2).
int SysGetGroups(std::vector<gid_t>& groups);
int SysSetGroups(const std::vector<gid_t>& groups);
// geteuid(2).
uid_t SysEffectiveUser();

#ifndef VELKTAG_NO_NAME_SERVICE
// getpwuid_r(3): the name, primary group and home of a user; ENOENT when
// the user database has no such user.
int SysUserEntry(uid_t uid, std::string& name, gid_t& primary, std::string& home);
// getgrouplist(3): every group of the user name, primary among them.
int SysGroupList(const std::string& name, gid_t primary, std::vector<gid_t>& groups);
#endif

// isatty(3), ioctl(2) TIOCGWINSZ, tcgetattr(3), tcsetattr(3) TCSANOW.
bool SysIsTerminal(int fd);
int SysTerminalColumns(int fd, uint16_t& columns);
int SysGetTerminal(int fd, termios& mode);
int SysSetTerminal(int fd, const termios& mode);
