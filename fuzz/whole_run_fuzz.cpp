// A whole run of the real program on an arbitrary schedule file, on a
// fixed date and with no mail bags. A model written here from the run's
// rules says what must happen: a refusal leaves the file byte for byte,
// a success writes the trimmed lines read, each NAME= line with the name
// and the tag exactly once; nothing else is ever left in the directory.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "child_wait.h"
#include "faketime_library.h"
#include "fuzz_support.h"

namespace {

const std::string TaggedRefusal =
    "~VELK line is already present, please make a fresh copy of your SCHEDULE file    back onto SCHEDULE.BBS.";
const std::string TooLongRefusal = "current tag line is too long, it must be less than 142 characters.";
const std::string Success = "Exiting successfully.\r\n";

struct Settings {
    std::string net, node, name, city, area;
};

std::string Upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool HasKey(const std::string& line, const std::string& key)
{
    return Upper(line.substr(0, key.size())) == key;
}

std::string Trimmed(const std::string& line)
{
    size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

struct Expected {
    std::string outputEnd;            // what standard output must end with
    bool written = false;
    std::string file;                 // the file after the run
    std::vector<std::string> lines;   // the lines written, when written
    std::string tag;
};

Expected Model(const std::string& schedule)
{
    Expected expected;
    expected.file = schedule;
    std::vector<std::string> lines = LinesOf(schedule);
    // Lines are read one by one: a line too long for a string, or a 51st
    // line, ends the reading where it stands.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i == 50) {
            expected.outputEnd = "Aborting with error 9\r\n";
            return expected;
        }
        if (lines[i].size() > 32766) {
            expected.outputEnd = "Aborting with error 5\r\n";
            return expected;
        }
    }
    Settings settings;
    for (std::string& line : lines) {
        line = Trimmed(line);
        if (HasKey(line, "NET="))
            settings.net = line.substr(4, 3);
        else if (HasKey(line, "NODE="))
            settings.node = line.substr(5, 3);
        else if (HasKey(line, "NAME="))
            settings.name = line.substr(5);
        else if (HasKey(line, "CITY="))
            settings.city = line.substr(5);
        else if (HasKey(line, "AREA="))
            settings.area = line.substr(5, 3);
    }
    if (settings.net.empty() || settings.node.empty() || settings.name.empty() || settings.city.empty() ||
        settings.area.empty()) {
        expected.outputEnd = "\r\n";
        return expected;
    }
    if (settings.name.find("~VELK ") != std::string::npos) {
        expected.outputEnd = "\r\n\a" + TaggedRefusal + "\r\n";
        return expected;
    }
    size_t length = settings.name.size();
    if (length > 141) {
        expected.outputEnd = "\a" + TooLongRefusal + "\r\n";
        return expected;
    }
    std::string tag = "~VELK Zone 1/" + settings.area + " - .J91074 .E1534 .B \xAE" + settings.city + "\xAF";
    std::string name = settings.name + std::string((length <= 61 ? 61 : 141) - length, ' ') + tag;
    // The NAME= line must stay readable by the next run.
    if (5 + name.size() > 32766) {
        expected.outputEnd = "\a" + TooLongRefusal + "\r\n";
        return expected;
    }
    expected.tag = tag;
    expected.written = true;
    expected.outputEnd = Success;
    expected.file.clear();
    for (const std::string& line : lines) {
        expected.lines.push_back(HasKey(line, "NAME=") ? "NAME=" + name : line);
        expected.file += expected.lines.back() + "\r\n";
    }
    return expected;
}

const std::string& RequiredFaketimeLibrary()
{
    if (FaketimeLibrary().empty()) {
        std::fprintf(stderr, "libfaketime not found: install the faketime package\n");
        std::abort();
    }
    return FaketimeLibrary();
}

struct Run {
    int status = -1;
    std::string out;
    std::string err;
};

Run RunProgram(const std::string& directory)
{
    const std::string outPath = ScratchDirectory() + "/out.txt";
    const std::string errPath = ScratchDirectory() + "/err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> arguments{VELKTAG_BINARY, "/Z1"};
    std::vector<std::string> environment{"QXPATH=" + directory, "TZ=UTC", "FAKETIME=1991-03-15 12:00:00",
                                         "LD_PRELOAD=" + RequiredFaketimeLibrary()};
    std::vector<char*> argv, envp;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    Run run;
    pid_t child = 0;
    if (posix_spawn(&child, VELKTAG_BINARY, &actions, nullptr, argv.data(), envp.data()) != 0) {
        std::perror("posix_spawn");
        std::abort();
    }
    posix_spawn_file_actions_destroy(&actions);
    run.status = WaitForChild(child);
    ReadWholeFile(outPath, run.out);
    ReadWholeFile(errPath, run.err);
    return run;
}

std::vector<std::string> Entries(const std::string& directory)
{
    std::vector<std::string> names;
    DIR* listing = opendir(directory.c_str());
    while (dirent* entry = readdir(listing))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            names.push_back(entry->d_name);
    closedir(listing);
    return names;
}

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string schedule(reinterpret_cast<const char*>(data), size);
    static const std::string directory = [] {
        std::string path = ScratchDirectory() + "/BBS";
        mkdir(path.c_str(), 0755);
        return path;
    }();
    const std::string file = directory + "/SCHEDULE.BBS";
    WriteWholeFile(file, schedule);

    Run run = RunProgram(directory);
    if (run.status != 0)
        std::fprintf(stderr, "the program said:\n%s\n", run.err.c_str());
    FUZZ_CHECK(run.status == 0, "the run exits with 0");
    FUZZ_CHECK(run.out.compare(0, 2, "\r\n") == 0, "the run starts with its empty line");

    Expected expected = Model(schedule);
    std::string after;
    FUZZ_CHECK(ReadWholeFile(file, after), "the schedule file is still there");
    if (!run.out.ends_with(expected.outputEnd))
        std::fprintf(stderr, "output:\n%s\nexpected to end with:\n%s\n", run.out.c_str(), expected.outputEnd.c_str());
    FUZZ_CHECK(run.out.ends_with(expected.outputEnd), "the run ends as its rules say");
    FUZZ_CHECK(after == expected.file, expected.written ? "the file holds the trimmed lines and the tagged names"
                                                        : "a refused run leaves the file byte for byte");
    // The lines themselves, not the file cut at CR LF: a line may hold a
    // CR LF of its own after an LF, and a city may bring one into the tag.
    for (const std::string& line : expected.lines)
        if (HasKey(line, "NAME="))
            FUZZ_CHECK(Occurrences(line, expected.tag) == 1 && line.ends_with(expected.tag),
                       "the tag stands once, at the end, on each NAME= line");
    std::vector<std::string> entries = Entries(directory);
    FUZZ_CHECK(entries.size() == 1 && entries[0] == "SCHEDULE.BBS", "no other file is left in the directory");
    return 0;
}
