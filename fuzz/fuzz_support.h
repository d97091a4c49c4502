// What the fuzz targets share: a scratch directory, whole-file reads and
// writes, and a check that ends the run loudly so libFuzzer keeps the input.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// A directory with a DOS-clean name (VT and six characters), made once per
// process and removed at its end: on /dev/shm when it is there, so the many
// small files cost little, else on /tmp.
inline const std::string& ScratchDirectory()
{
    static const std::string path = [] {
        struct stat info;
        std::string pattern = stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) ? "/dev/shm/VTXXXXXX"
                                                                                      : "/tmp/VTXXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        return pattern;
    }();
    // Removed when the fuzzer ends normally; a broken property keeps it.
    static const bool removeAtExit = [] {
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        });
        return true;
    }();
    (void)removeAtExit;
    return path;
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || close(fd) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

// The file's bytes; false when it cannot be opened.
inline bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    bytes.clear();
    char chunk[4096];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, static_cast<size_t>(got));
    close(fd);
    return got == 0;
}

// A broken property: says which, and aborts so the input is kept as a crash.
#define FUZZ_CHECK(condition, what)                                                  \
    do {                                                                             \
        if (!(condition)) {                                                          \
            std::fprintf(stderr, "property broken: %s (%s)\n", what, #condition);   \
            std::abort();                                                            \
        }                                                                            \
    } while (0)

// The line rules in one pass: nothing from Ctrl-Z on, NUL dropped, CR ends
// a line unless an LF came just before, an LF after that CR goes with it.
inline std::vector<std::string> LinesOf(const std::string& bytes)
{
    std::vector<std::string> lines;
    size_t end = bytes.find('\x1A');
    if (end == std::string::npos)
        end = bytes.size();
    size_t at = 0;
    while (at < end) {
        std::string line;
        char previous = 0;
        bool endedByReturn = false;
        while (at < end) {
            char byte = bytes[at++];
            if (byte == '\r' && previous != '\n') {
                endedByReturn = true;
                break;
            }
            previous = byte;
            if (byte != '\0')
                line += byte;
        }
        if (endedByReturn && at < end && bytes[at] == '\n')
            ++at;
        lines.push_back(line);
    }
    return lines;
}
