// Shared helpers of the tests: temporary directories, files and the binary.
#pragma once

#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "child_wait.h"

// A fresh directory with a DOS-clean upper-case name (VT + 6 characters)
// under /tmp, removed with its contents when the object goes.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
};

// A local date and time as the host clock counts it.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second);

// Sets a file's last-write (and access) time.
void SetWriteTime(const std::string& path, time_t written);

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);

// The names in a directory, "." and ".." left out; none when it cannot be
// read.
std::set<std::string> Entries(const std::string& directory);

// The strings as the null-ended array execve takes; they must outlive it.
std::vector<char*> ExecArray(std::vector<std::string>& strings);

struct RunResult {
    int status = -1;       // exit status, or 128 + signal
    std::string out;       // standard output, byte for byte
    std::string err;
};

// Runs a program (argv[0] a full path) with exactly the given environment
// entries ("QXPATH=...") and standard input from /dev/null.
RunResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env);

// Runs the built velktag with the arguments.
RunResult RunVelktag(const std::vector<std::string>& args, const std::vector<std::string>& env);

// Runs the built velktag with the host clock set to a date ("1991-03-15").
RunResult RunVelktagOn(const std::string& date, const std::vector<std::string>& args,
                       const std::vector<std::string>& env);

extern const std::string VelktagBinary;
