// Real unprivileged accounts and groups of the tests' own, made for the
// test process and removed after it, and what a test does as root on
// their behalf: files and links given to them.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_wait.h"
#include "test_support.h"

// Runs a command to its end, its output dropped; its exit status.
inline int Command(std::vector<std::string> argv)
{
    std::vector<char*> args = ExecArray(argv);
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(args[0], args.data());
        _exit(127);
    }
    return WaitForChild(child);
}

// Runs an account tool until it succeeds: other tests may hold the account
// files' lock.
inline bool RunUntilDone(const std::vector<std::string>& argv)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (Command(argv) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

// A system group named by prefix and the process id.
struct TestGroup {
    explicit TestGroup(const std::string& prefix) : name(prefix + std::to_string(getpid()))
    {
        made = RunUntilDone({"/usr/sbin/groupadd", "--system", name});
        const group* entry = made ? getgrnam(name.c_str()) : nullptr;
        made = entry != nullptr;
        gid = made ? entry->gr_gid : 0;
    }
    ~TestGroup()
    {
        if (made)
            RunUntilDone({"/usr/sbin/groupdel", name});
    }
    TestGroup(const TestGroup&) = delete;
    TestGroup& operator=(const TestGroup&) = delete;
    std::string name;
    gid_t gid = 0;
    bool made = false;
};

// A system account named by prefix and the process id, with a group of its
// own as its primary group, no home and no shell, and the supplementary
// groups named.
struct TestAccount {
    explicit TestAccount(const std::string& prefix, const std::vector<std::string>& groups = {})
        : name(prefix + std::to_string(getpid()))
    {
        std::vector<std::string> add{"/usr/sbin/useradd", "--system", "--no-create-home", "--user-group",
                                     "--shell", "/usr/sbin/nologin"};
        std::string list;
        for (const std::string& group : groups)
            list += (list.empty() ? "" : ",") + group;
        if (!list.empty())
            add.insert(add.end(), {"--groups", list});
        add.push_back(name);
        made = RunUntilDone(add);
        const passwd* entry = made ? getpwnam(name.c_str()) : nullptr;
        made = entry != nullptr;
        uid = made ? entry->pw_uid : 0;
        gid = made ? entry->pw_gid : 0;
    }
    ~TestAccount()
    {
        if (made)
            RunUntilDone({"/usr/sbin/userdel", name});
    }
    TestAccount(const TestAccount&) = delete;
    TestAccount& operator=(const TestAccount&) = delete;
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    bool made = false;
};

// Gives a file, or a link itself, to an owner and group.
inline void Chown(const std::string& path, uid_t uid, gid_t gid)
{
    if (lchown(path.c_str(), uid, gid) != 0)
        throw std::runtime_error("lchown " + path);
}

// A symbolic link that the user made.
inline void LinkOf(uid_t uid, gid_t gid, const std::string& target, const std::string& path)
{
    if (symlink(target.c_str(), path.c_str()) != 0)
        throw std::runtime_error("symlink " + path);
    Chown(path, uid, gid);
}
