// DOS name completion and the host lookup on arbitrary names. A completed
// name is well formed and completes to itself again; the DOS form of a host
// name is a fixed point; a lookup on drive D, whose root is a small tree
// made here, finds only entries whose DOS forms are the name's parts, and
// misses only what no entry's DOS form matches.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/dos_names.h"
#include "host/host_paths.h"

namespace {

// Drive D's root: names that meet every rule of the lookup: case, 8.3
// cuts, several host names for one DOS name, names without a DOS form.
const std::string& DriveRoot()
{
    static const std::string root = [] {
        std::string path = ScratchDirectory() + "/DRIVED";
        mkdir(path.c_str(), 0755);
        for (const char* directory : {"BBS", "longdirname", "Mixed.Dir", "BBS/sub", ".hidden"})
            mkdir((path + "/" + directory).c_str(), 0755);
        for (const char* file : {"BBS/SCHEDULE.BBS", "BBS/schedule.bbs", "BBS/Schedule.Bbs", "BBS/MBAG001.COM",
                                 "BBS/mbag2.com", "longdirname/file.txt", "Mixed.Dir/a", "readme.", "two..dots",
                                 "a+b", "x.y.z", "LONGFILENAME.TEXT", ".profile", "BBS/sub/deep.txt"})
            WriteWholeFile(path + "/" + file, "x");
        return path;
    }();
    return root;
}

// A part longer than eight characters without a dot keeps four after the
// dot put in ("LONGDIRNAMEX" is "LONGDIRN.AMEX"); read again, that dot is
// the name's own and keeps three. Every other part is a fixed point.
std::string RecutPart(std::string part)
{
    if (part.size() == 13 && part.find('.') == 8)
        part.pop_back();
    return part;
}

std::string RecutOf(const std::string& name)
{
    std::string recut;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('\\', start);
        recut += RecutPart(name.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        recut += '\\';
        start = end + 1;
    }
    return recut;
}

bool IsUpperDosByte(char c)
{
    return !(c >= 'a' && c <= 'z') && static_cast<unsigned char>(c) >= 32 &&
           std::strchr("\"+,:;<=>[]|*?\\/", c) == nullptr;
}

// A completed name: "X:\" then parts in 8.3 form, upper case, no
// forbidden byte, no wildcard but (when allowed) in the last part.
void CheckCompleted(const std::string& completed, bool wildcards)
{
    FUZZ_CHECK(completed.size() >= 3 && completed.size() <= 129, "a completed name is 3 to 129 bytes");
    FUZZ_CHECK(completed[0] >= 'A' && completed[0] <= 'Z' && completed[1] == ':' && completed[2] == '\\',
               "a completed name starts with a drive and the root");
    if (completed.size() == 3)
        return;
    FUZZ_CHECK(completed.back() != '\\', "only the root ends in a backslash");
    size_t start = 3;
    while (start <= completed.size()) {
        size_t end = completed.find('\\', start);
        bool last = end == std::string::npos;
        std::string part = completed.substr(start, last ? std::string::npos : end - start);
        FUZZ_CHECK(!part.empty(), "no empty part");
        FUZZ_CHECK(part != "." && part != "..", "dot parts are resolved");
        bool wild = part.find_first_of("*?") != std::string::npos;
        FUZZ_CHECK(!wild || (wildcards && last), "wildcards only in the last part, and only when allowed");
        if (!wild) {
            FUZZ_CHECK(DosFormOf(part) == RecutPart(part), "every part is in its 8.3 form");
        } else {
            for (char c : part)
                FUZZ_CHECK(c == '*' || c == '?' || c == '.' || IsUpperDosByte(c), "a wildcard part has DOS bytes");
        }
        if (last)
            break;
        start = end + 1;
    }
}

std::vector<std::string> PartsBelowRoot(const std::string& completed)
{
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 3; i < completed.size(); ++i) {
        if (completed[i] == '\\') {
            parts.push_back(part);
            part.clear();
        } else {
            part += completed[i];
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

bool AnyEntryHasForm(const std::string& directory, const std::string& part)
{
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr)
        return false;
    bool found = false;
    while (dirent* entry = readdir(listing))
        if (DosFormOf(entry->d_name) == part)
            found = true;
    closedir(listing);
    return found;
}

// Walks the host tree as plainly as possible: each part through a full
// scan. Gives how many parts were found as directories or entries.
size_t PartsFound(const std::vector<std::string>& parts)
{
    std::string directory = DriveRoot();
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!AnyEntryHasForm(directory, parts[i]))
            return i;
        if (i + 1 == parts.size())
            return parts.size();
        DIR* listing = opendir(directory.c_str());
        std::string next;
        while (dirent* entry = readdir(listing)) {
            struct stat info;
            std::string candidate = directory + "/" + entry->d_name;
            if (DosFormOf(entry->d_name) == parts[i] && stat(candidate.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                next = candidate;
        }
        closedir(listing);
        if (next.empty())
            return i;
        directory = next;
    }
    return parts.size();
}

void CheckLookUp(const std::string& completed)
{
    std::vector<std::string> parts = PartsBelowRoot(completed);
    std::string hostPath;
    HostEntry entry;
    DosStatus status = HostLookUp(completed, false, hostPath, entry);
    size_t found = PartsFound(parts);
    if (!DosFailed(status)) {
        FUZZ_CHECK(entry.exists, "a found name exists");
        FUZZ_CHECK(hostPath.compare(0, DriveRoot().size(), DriveRoot()) == 0, "a found name is below its root");
        std::vector<std::string> hostParts;
        std::string rest = hostPath.substr(DriveRoot().size());
        size_t at = 0;
        while (at < rest.size()) {
            size_t next = rest.find('/', at + 1);
            hostParts.push_back(rest.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
            at = next == std::string::npos ? rest.size() : next;
        }
        FUZZ_CHECK(hostParts.size() == parts.size(), "one host entry per part");
        for (size_t i = 0; i < parts.size(); ++i)
            FUZZ_CHECK(DosFormOf(hostParts[i]) == parts[i], "each host entry's DOS form is its part");
        struct stat info;
        FUZZ_CHECK(lstat(hostPath.c_str(), &info) == 0, "the host path is there");
        return;
    }
    if (status.error == DosFileNotFound)
        FUZZ_CHECK(found + 1 == parts.size(), "file not found: every directory there, the last part not");
    if (status.error == DosPathNotFound)
        FUZZ_CHECK(found + 1 < parts.size(), "path not found: a directory part is missing or no directory");
    FUZZ_CHECK(status.error == DosFileNotFound || status.error == DosPathNotFound, "only a miss fails here");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Drive C's current directory is a fixed, DOS-clean one, so completions
    // do not depend on where the fuzzer was started.
    if (chdir(ScratchDirectory().c_str()) != 0)
        std::abort();
    setenv("QXDRIVE_D", DriveRoot().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool wildcards = data[0] & 1;
    const bool onDriveD = data[0] & 2;
    std::string name(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (onDriveD)
        name = "D:" + name;

    std::string form = DosFormOf(name);
    if (!form.empty())
        FUZZ_CHECK(DosFormOf(form) == RecutPart(form), "the DOS form of a DOS form is itself");

    std::string completed;
    int16_t result = PrepareName(name, wildcards, completed);
    FUZZ_CHECK(result == 0 || result == 52 || result == 64 || result == 68, "a refusal is 52, 64 or 68");
    FUZZ_CHECK(result != 52 || name.empty(), "52 only for an empty name");
    if (result != 0)
        return 0;
    CheckCompleted(completed, wildcards);

    std::string again;
    FUZZ_CHECK(PrepareName(completed, wildcards, again) == 0 && again == RecutOf(completed),
               "preparing a completed name again gives the same name");

    if (completed[0] == 'D' && completed.find_first_of("*?") == std::string::npos && completed.size() > 3)
        CheckLookUp(completed);
    return 0;
}
