/*
 * Gives the tests their scratch directories and files, a file lock held by a second process, and a
 * way to run a program and catch what it prints. RunVelktag and RunVelktagOn put together an
 * argument list around VelktagBinary and pass it to RunProgram, which opens the descriptors, lets
 * StartProgram fork and exec, waits for the end and then reads the output back. An environment
 * variable can put another program in place of the built one, and the spelling of paths follows
 * that choice.
 */
#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

// Upper case only, so that the name as given is the host name: a lookup of
// it makes the same calls every time, with no directory scan.
TempDir::TempDir()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 pick(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "/tmp/VT";
        // The array's size is 37 with its ending null, so the remainder runs from 0 to 35 and the
        // null is never picked.
        for (int i = 0; i < 6; ++i)
            name += letters[pick() % (sizeof letters - 1)];
        // mkdir either makes the directory or fails, so a name that another process already took
        // shows up as EEXIST and the loop draws a new one.
        if (mkdir(name.c_str(), 0700) == 0) {
            path = name;
            return;
        }
        // Another error, such as a missing /tmp, would come back for each name, so trying again is
        // no use.
        if (errno != EEXIST)
            break;
    }
    throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // A test may have taken the owner's rights away from the directory; without them its entries
    // could not be listed or removed.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
}

BbsDirectory::BbsDirectory(const std::string& schedule, const std::vector<std::string>& mailBags)
{
    WriteBytes(file(), schedule);
    for (const std::string& bag : mailBags)
        WriteBytes(dir.path + "/" + bag, "");
}

time_t LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving time holds on that date.
    local.tm_isdst = -1;
    return mktime(&local);
}

void SetWriteTime(const std::string& path, time_t written)
{
    timespec times[2] = {{written, 0}, {written, 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        throw std::runtime_error("cannot set the time of " + path);
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void WriteJournal(const std::string& path, const std::string& bytes)
{
    WriteBytes(path, bytes);
    // The mode is set explicitly because the one a new file gets depends on the umask.
    chmod(path.c_str(), 0600);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::set<std::string> Entries(const std::string& directory)
{
    std::set<std::string> names;
    if (DIR* listing = opendir(directory.c_str())) {
        while (dirent* entry = readdir(listing))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.insert(entry->d_name);
        closedir(listing);
    }
    return names;
}

std::vector<std::string> DirectoryOrder(const std::string& directory)
{
    std::vector<std::string> names;
    if (DIR* listing = opendir(directory.c_str())) {
        while (dirent* entry = readdir(listing))
            names.push_back(entry->d_name);
        closedir(listing);
    }
    return names;
}

// The other process answers once it holds the lock (or cannot), then
// waits until the pipe to it is closed.
LockHolder::LockHolder(const std::string& path, short type)
{
    // The first pipe carries the child's one-byte answer; nothing is ever written to the second,
    // whose closing is the signal to let go.
    int ready[2];
    int release[2];
    if (pipe(ready) != 0 || pipe(release) != 0)
        throw std::runtime_error("pipe failed");
    pid = fork();
    if (pid == 0) {
        close(ready[0]);
        // If the child kept its own copy of this end, its read below would never see the end of
        // the pipe.
        close(release[1]);
        // A write lock needs a descriptor open for writing.
        int fd = open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        // F_SETLK does not wait, so a lock held elsewhere gives 'n' at once.
        char answer = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
        char ignored;
        if (write(ready[1], &answer, 1) == 1 && read(release[0], &ignored, 1) >= 0)
            _exit(0);
        _exit(1);
    }
    // With the parent's copy closed, a child that dies without answering ends the read below
    // instead of leaving it blocked.
    close(ready[1]);
    close(release[0]);
    releaseFd = release[1];
    char answer = 'n';
    if (read(ready[0], &answer, 1) != 1)
        answer = 'n';
    close(ready[0]);
    if (answer != 'y')
        throw std::runtime_error("the other process could not lock " + path);
}

LockHolder::~LockHolder()
{
    // The close must come before the wait: it ends the child's read, and the child's exit drops
    // the lock.
    close(releaseFd);
    WaitForChild(pid);
}

std::vector<char*> ExecArray(std::vector<std::string>& strings)
{
    std::vector<char*> array;
    for (std::string& string : strings)
        array.push_back(string.data());
    array.push_back(nullptr);
    return array;
}

std::string ReadFromStart(int fd)
{
    // The offset is shared with the process that wrote through this descriptor, so it stands after
    // the last byte written.
    lseek(fd, 0, SEEK_SET);
    std::string bytes;
    char chunk[4096];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, static_cast<size_t>(got));
    return bytes;
}

namespace {

const char* OtherBinary()
{
    const char* other = std::getenv("VELKTAG_UNDER_TEST");
    // An empty variable counts as unset.
    return other != nullptr && *other != '\0' ? other : nullptr;
}

}  // namespace

const std::string VelktagBinary = OtherBinary() != nullptr ? OtherBinary() : VELKTAG_BINARY;

bool DrivesFromEnvironment()
{
    return OtherBinary() == nullptr;
}

bool ProgramIsWindows()
{
    return VelktagBinary.find("/under-wine/") != std::string::npos;
}

std::string SpeltByTheProgram(std::string path)
{
    if (DrivesFromEnvironment())
        return path;
    // For example, /tmp/VTAB12CD becomes Z:\tmp\VTAB12CD.
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return "Z:" + path;
}

const std::string ExpectedBanner = "Official VELK software (v.04) - Appends a network tag to SCHEDULE.BBS";

RunResult RunVelktag(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    std::vector<std::string> argv{VelktagBinary};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, env);
}

std::vector<std::string> WithFakedClock(const std::string& faketime)
{
    // No shell is involved here: the dynamic loader itself replaces $LIB with the library
    // directory that fits the program.
    return {"/usr/bin/env", "LD_PRELOAD=/usr/$LIB/faketime/libfaketime.so.1", "FAKETIME=" + faketime};
}

std::vector<std::string> AtNoonOf(const std::string& day)
{
    return WithFakedClock("@" + day + " 12:00:00");
}

RunResult RunVelktagOn(const std::string& date, const std::vector<std::string>& args,
                       const std::vector<std::string>& env)
{
    std::vector<std::string> argv = AtNoonOf(date);
    argv.push_back(VelktagBinary);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> fullEnv(env);
    fullEnv.push_back("TZ=UTC");
    return RunProgram(argv, fullEnv);
}

pid_t StartProgram(const std::vector<std::string>& args, const std::vector<std::string>& env, int in, int out,
                   int err)
{
    // The arrays are built before the fork, since the child of a threaded process may find the
    // allocator's lock held for good.
    std::vector<std::string> argStore(args);
    std::vector<char*> argv = ExecArray(argStore);
    std::vector<std::string> envStore(env);
    std::vector<char*> envp = ExecArray(envStore);

    pid_t pid = fork();
    if (pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // The program gets 0 to 2 only, whatever other threads have open.
        if (close_range(3, ~0U, 0) != 0)
            for (int fd = 3; fd < 1024; ++fd)
                close(fd);
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails; _exit leaves the parent's copied buffers and exit
        // handlers alone.
        _exit(127);
    }
    return pid;
}

RunResult RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    char outName[] = "/tmp/vtoutXXXXXX";
    char errName[] = "/tmp/vterrXXXXXX";
    int outFd = mkstemp(outName);
    int errFd = mkstemp(errName);
    // The open descriptors keep the files alive without their names, so nothing stays in /tmp even
    // if the test is killed later.
    unlink(outName);
    unlink(errName);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);

    RunResult result;
    // Waiting before reading cannot block the program, because files, unlike pipes, do not fill up
    // waiting for a reader.
    result.status = WaitForChild(StartProgram(args, env, in, outFd, errFd));
    result.out = ReadFromStart(outFd);
    result.err = ReadFromStart(errFd);
    close(in);
    close(outFd);
    close(errFd);
    return result;
}
