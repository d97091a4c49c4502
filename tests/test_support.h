// Shared helpers of the tests: temporary directories and BBS directories,
// files and listings, another process's lock, and the binary with what it
// prints.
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

// A BBS directory of the test's own, with the schedule file and the mail
// bags (empty files) when given; QXPATH names it as the host spells it.
struct BbsDirectory {
    BbsDirectory() = default;
    explicit BbsDirectory(const std::string& schedule, const std::vector<std::string>& mailBags = {});
    std::string file() const { return dir.path + "/SCHEDULE.BBS"; }
    std::vector<std::string> env() const { return {"QXPATH=" + dir.path}; }
    TempDir dir;
};

// A local date and time as the host clock counts it.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second);

// Sets a file's last-write (and access) time.
void SetWriteTime(const std::string& path, time_t written);

void WriteBytes(const std::string& path, const std::string& bytes);
// A journal as a run makes it: a file of one link, mode 0600.
void WriteJournal(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);

// Everything an open file holds, read from its start (the caught output of
// a process).
std::string ReadFromStart(int fd);

// The names in a directory, "." and ".." left out; none when it cannot be
// read.
std::set<std::string> Entries(const std::string& directory);

// The names of a directory in its own order, as readdir gives them, "."
// and ".." among them.
std::vector<std::string> DirectoryOrder(const std::string& directory);

// Another process that holds a lock (F_RDLCK or F_WRLCK) on the whole file
// until the object goes.
struct LockHolder {
    LockHolder(const std::string& path, short type);
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    ~LockHolder();
    pid_t pid = -1;
    int releaseFd = -1;
};

// The strings as the null-ended array execve takes; they must outlive it.
std::vector<char*> ExecArray(std::vector<std::string>& strings);

struct RunResult {
    int status = -1;       // exit status, or 128 + signal
    std::string out;       // standard output, byte for byte
    std::string err;
};

// Starts a program (argv[0] a full path) with exactly the given
// environment entries ("QXPATH=...") and the descriptors as its standard
// input, output and error; gives its process id.
pid_t StartProgram(const std::vector<std::string>& args, const std::vector<std::string>& env, int in, int out,
                   int err);

// Runs a program as StartProgram does, with standard input from /dev/null.
RunResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env);

// Runs the built velktag with the arguments.
RunResult RunVelktag(const std::vector<std::string>& args, const std::vector<std::string>& env);

// The words that start a program with its clock faked by faketime's
// library (FAKETIME, "@1991-03-15 12:00:00" to start there and run on).
// Preloaded by env, not by the faketime program, whose semaphore in
// /dev/shm a killed run leaves behind for a later process of the same id
// to fail on.
std::vector<std::string> WithFakedClock(const std::string& faketime);

// WithFakedClock at noon of a day ("1991-03-15"), the clock running on.
std::vector<std::string> AtNoonOf(const std::string& day);

// Runs the built velktag with the host clock set to a date ("1991-03-15").
RunResult RunVelktagOn(const std::string& date, const std::vector<std::string>& args,
                       const std::vector<std::string>& env);

// The program the tests run: the built velktag, or the one that
// VELKTAG_UNDER_TEST names (the Windows build under Wine). The Windows
// build runs the suites whose names end in "BothHosts" so, against
// velktag.exe: an end-to-end test that holds on both hosts goes into one,
// where a rename keeps it.
extern const std::string VelktagBinary;

// Whether the program maps drives by QXDRIVE_X, as the Linux build does;
// the Windows build's drives are the real ones.
bool DrivesFromEnvironment();

// Whether the program under test is the Windows build, run through the
// under-wine wrapper of tests/win32, whose shell is cmd; the ARM builds
// under qemu are Linux programs.
bool ProgramIsWindows();

// A host path as the program under test spells it in its words: the
// Windows build under Wine names the Linux directory on its drive Z:.
std::string SpeltByTheProgram(std::string path);

// The day the end-to-end runs are dated, the settings of their schedule
// file, that file with its NAME= line first, and the last line of a run
// that tagged it.
inline const std::string Day = "1991-03-15";
inline const std::string Settings = "NET=123\r\nNODE=45\r\nCITY=Raleigh\r\nAREA=919\r\n";
inline const std::string Schedule = "NAME=My BBS\r\n" + Settings;
inline const std::string Completed = "Exiting successfully.\r\n";

// The first line of the report, as the program prints it.
extern const std::string ExpectedBanner;
