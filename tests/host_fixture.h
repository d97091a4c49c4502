// Helpers for the tests of the host layer and of real faults: a drive C of
// the test's own, the environment and working directory put back
// afterwards, another user, a disk of its own, device failures raised as
// the run raises them.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "host/dos_status.h"
#include "test_support.h"

// Environment variables changed for the life of the object.
struct ScopedEnvironment {
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    void Set(const std::string& name, const std::string& value)
    {
        Save(name);
        setenv(name.c_str(), value.c_str(), 1);
    }
    void Unset(const std::string& name)
    {
        Save(name);
        unsetenv(name.c_str());
    }
    void Save(const std::string& name)
    {
        if (saved.count(name))
            return;
        const char* value = getenv(name.c_str());
        saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> saved;
};

// The working directory changed for the life of the object.
struct ScopedWorkingDirectory {
    ScopedWorkingDirectory()
    {
        char buffer[PATH_MAX];
        if (!getcwd(buffer, sizeof buffer))
            throw std::runtime_error("getcwd failed");
        saved = buffer;
    }
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;
    ~ScopedWorkingDirectory()
    {
        if (chdir(saved.c_str()) != 0) {
            // Nothing sensible is left to do in a destructor.
        }
    }
    void Change(const std::string& path)
    {
        if (chdir(path.c_str()) != 0)
            throw std::runtime_error("chdir failed: " + path);
    }
    std::string saved;
};

// The effective user and group "nobody" for the life of the object: the
// superuser passes every permission check, an ordinary user does not.
struct AsNobody {
    AsNobody()
    {
        if (setegid(65534) != 0 || seteuid(65534) != 0)
            throw std::runtime_error("cannot become nobody");
    }
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;
    ~AsNobody()
    {
        if (seteuid(0) != 0 || setegid(0) != 0)
            std::abort();
    }
};

inline void MakeDirectory(const std::string& path, mode_t mode = 0755)
{
    if (mkdir(path.c_str(), mode) != 0 || chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("mkdir failed: " + path);
}

// A socket's entry, with nobody listening behind it.
inline void MakeSocket(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("bind failed");
    close(fd);
}

inline void MakeLink(const std::string& target, const std::string& path)
{
    if (symlink(target.c_str(), path.c_str()) != 0)
        throw std::runtime_error("symlink failed: " + path);
}

// A temporary tree that is drive C, with every other drive unmapped unless
// a test maps it.
struct HostDrive {
    HostDrive()
    {
        for (char drive = 'A'; drive <= 'Z'; ++drive)
            environment.Unset(std::string("QXDRIVE_") + drive);
        environment.Set("QXDRIVE_C", root.path);
    }
    std::string At(const std::string& below) const { return root.path + "/" + below; }
    TempDir root;
    ScopedEnvironment environment;
};

// Mounts made from here on are seen by this test process and the programs
// it starts only.
inline void EnterPrivateMountNamespace()
{
    static bool privateNamespace = false;
    if (!privateNamespace) {
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            throw std::runtime_error(std::string("no private mount namespace: ") + strerror(errno));
        privateNamespace = true;
    }
}

// A tmpfs of its own over a fresh directory, mounted in a mount namespace
// private to this test process, so that a full or read-only disk is real.
struct ScopedTmpfs {
    explicit ScopedTmpfs(const std::string& options)
    {
        EnterPrivateMountNamespace();
        if (mount("tmpfs", directory.path.c_str(), "tmpfs", 0, options.c_str()) != 0)
            throw std::runtime_error(std::string("cannot mount a tmpfs: ") + strerror(errno));
    }
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;
    ~ScopedTmpfs() { umount2(directory.path.c_str(), MNT_DETACH); }
    void MakeReadOnly()
    {
        if (mount(nullptr, directory.path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            throw std::runtime_error(std::string("cannot remount read-only: ") + strerror(errno));
    }
    TempDir directory;
};

// Fills the disk the directory is on with one file (FILLER), until no byte
// more goes in, then frees the given number of bytes again.
inline void FillDisk(const std::string& directory, off_t leaveFree = 0)
{
    int fd = open((directory + "/FILLER").c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot make the filler: " + directory);
    std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, "f", 1) > 0) {
    }
    off_t size = lseek(fd, 0, SEEK_END);
    bool freed = size >= leaveFree && ftruncate(fd, size - leaveFree) == 0;
    close(fd);
    if (!freed)
        throw std::runtime_error("cannot free room on a full disk: " + directory);
}

// One file mounted onto the name of another (a bind mount), in the private
// mount namespace, until the object goes.
struct ScopedBindMount {
    ScopedBindMount(const std::string& source, const std::string& target) : target(target)
    {
        EnterPrivateMountNamespace();
        if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
            throw std::runtime_error(std::string("cannot bind-mount a file: ") + strerror(errno));
    }
    ScopedBindMount(const ScopedBindMount&) = delete;
    ScopedBindMount& operator=(const ScopedBindMount&) = delete;
    ~ScopedBindMount() { umount2(target.c_str(), MNT_DETACH); }
    std::string target;
};

