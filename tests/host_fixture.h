// Helpers for the host layer's tests: a drive C of the test's own, the
// environment and working directory put back afterwards, another user.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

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
