// Name completion and the host lookup on arbitrary names. A completed name
// is well formed and completes to itself again; the DOS name of a host entry
// and the 8.3 cut are fixed points; a lookup on drive D, whose root is a
// small tree made here, gives exactly what a plain walk by the rules gives.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/dos_names.h"
#include "host/portable/dos_rules.h"
#include "host/dos_status.h"
#include "held_lookup.h"

namespace {

// Drive D's root: names that meet every rule of the lookup: exact
// spellings, case, 8.3 cuts, two candidates of one rule, names DOS refuses.
const std::string& DriveRoot()
{
    static const std::string root = [] {
        std::string path = ScratchDirectory() + "/DRIVED";
        mkdir(path.c_str(), 0755);
        for (const char* directory : {"BBS", "BBS/sub", "bbs2", "Twin", "tWIN", "longdirname", "longdirn.ame",
                                      "abcdefgh.ijk", "my.bbs.d", ".hidden", "a+b"})
            mkdir((path + "/" + directory).c_str(), 0755);
        for (const char* file : {"BBS/SCHEDULE.BBS", "BBS/schedule.bbs", "BBS/Schedule.Bbs", "BBS/MBAG001.COM",
                                 "BBS/mbag2.com", "BBS/SCHEDULE.BBS~", "BBS/sub/deep.txt", "longdirname/file.txt",
                                 "longdirn.ame/file.txt", "abcdefgh.ijk/x", "my.bbs.d/SCHEDULE.BBS", "a+b/x",
                                 ".hidden/x", "readme.", "readme", "two..dots", "x.y.z", "LONGFILENAME.TEXT",
                                 ".profile", "file.txt"})
            WriteWholeFile(path + "/" + file, "x");
        return path;
    }();
    return root;
}

// A cut longer than eight characters without a dot of its own keeps four
// after the dot put in ("LONGDIRNAMEX" is "LONGDIRN.AMEX"); cut again, that
// dot is the name's own and keeps three. Every other cut is a fixed point.
std::string RecutPart(std::string part)
{
    if (part.size() == 13 && part.find('.') == 8)
        part.pop_back();
    return part;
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

// A completed name: "X:\" then parts with no separator, none empty, no "."
// or ".." left; preparing it again gives it back, but for the recut of a
// pattern's last part.
void CheckCompleted(const std::string& completed, bool wildcards)
{
    FUZZ_CHECK(completed.size() >= 3 && completed[0] >= 'A' && completed[0] <= 'Z' && completed[1] == ':' &&
                   completed[2] == '\\',
               "a completed name starts with a drive and the root");
    FUZZ_CHECK(completed.size() == 3 || completed.back() != '\\', "only the root ends in a backslash");
    std::vector<std::string> parts = PartsBelowRoot(completed);
    for (const std::string& part : parts) {
        FUZZ_CHECK(!part.empty(), "no empty part");
        FUZZ_CHECK(part != "." && part != "..", "dot parts are resolved");
        FUZZ_CHECK(part.find('/') == std::string::npos, "a slash only separates");
    }
    std::string expected = completed;
    if (wildcards && !parts.empty()) {
        std::string cut;
        FUZZ_CHECK(DosCutOf(parts.back(), cut) || parts.back().find_first_of("*?") != std::string::npos,
                   "a pattern's last part is in its DOS form");
        expected = completed.substr(0, completed.size() - parts.back().size()) + RecutPart(parts.back());
    }
    std::string again;
    FUZZ_CHECK(!DosFailed(PrepareName(completed, wildcards, again)) && again == expected,
               "preparing a completed name again gives the same name");
}

bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

std::vector<std::string> EntriesOf(const std::string& directory)
{
    std::vector<std::string> names;
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr)
        return names;
    while (dirent* entry = readdir(listing))
        names.push_back(entry->d_name);
    closedir(listing);
    return names;
}

struct Outcome {
    uint16_t error = DosOk;
    std::string path;
};

// The rules as plainly as they can be put, one part at a time over the
// whole listing of its directory.
enum class Rule { Found, Unmatched, Refused };

Rule Match(const std::string& directory, const std::string& part, size_t below, size_t& dosLength,
           std::string& hostName)
{
    std::vector<std::string> names = EntriesOf(directory);
    for (const std::string& name : names)
        if (name == part) {
            hostName = name;
            return Rule::Found;
        }
    std::vector<std::string> same;
    for (const std::string& name : names)
        if (SameIgnoringCase(name, part))
            same.push_back(name);
    if (same.size() == 1) {
        hostName = same[0];
        return Rule::Found;
    }
    std::string cut;
    if (!DosCutOf(part, cut))
        return Rule::Refused;
    dosLength = (dosLength == 0 ? 2 : dosLength) + 1 + cut.size();
    if (dosLength > LongestDosName)
        return Rule::Refused;
    if (!same.empty())
        return Rule::Unmatched;
    std::vector<std::string> cuts;
    for (const std::string& name : names)
        if (SameIgnoringCase(name, cut))
            cuts.push_back(name);
    if (cuts.size() > 1)
        return Rule::Unmatched;
    // A missing part: DOS completes the parts below it too, and measures
    // the whole name first.
    if (cuts.empty())
        return dosLength + below > LongestDosName ? Rule::Refused : Rule::Unmatched;
    hostName = cuts[0];
    return Rule::Found;
}

// What parts [from, end) add to a DOS name, each by its 8.3 cut where it
// has one.
size_t DosLengthBelow(const std::vector<std::string>& parts, size_t from)
{
    size_t length = 0;
    for (size_t i = from; i < parts.size(); ++i) {
        std::string cut;
        length += 1 + (DosCutOf(parts[i], cut) ? cut.size() : parts[i].size());
    }
    return length;
}

// Whether DOS refuses one of parts [from, end), or the whole name with
// them: below a directory that is not there, DOS checks them all first.
bool RefusedBelow(const std::vector<std::string>& parts, size_t from, size_t dosLength, size_t tail)
{
    for (size_t i = from; i < parts.size(); ++i) {
        std::string cut;
        if (!DosCutOf(parts[i], cut))
            return true;
    }
    return (dosLength == 0 ? 2 : dosLength) + DosLengthBelow(parts, from) + tail > LongestDosName;
}

// The host refuses a path of PATH_MAX bytes or more, and a part longer
// than NAME_MAX once it is reached; a NUL byte it never sees, as no host
// name holds one. A part the DOS rules refuse gives refusal.
Outcome ReferenceLookUp(const std::vector<std::string>& parts, size_t directories, uint16_t refusal,
                        size_t tail, size_t& dosLength)
{
    std::string spelt = DriveRoot();
    for (const std::string& part : parts)
        spelt += "/" + part;
    bool visible = spelt.find('\0') == std::string::npos;
    if (visible && spelt.size() >= PATH_MAX)
        return {DosBadName, ""};
    std::string path = DriveRoot();
    for (size_t i = 0; i < parts.size(); ++i) {
        bool last = i == directories;
        if (parts[i].size() > NAME_MAX && parts[i].find('\0') == std::string::npos)
            return {DosBadName, ""};
        std::string hostName;
        switch (Match(path, parts[i], DosLengthBelow(parts, i + 1) + tail, dosLength, hostName)) {
        case Rule::Refused:
            return {refusal, ""};
        case Rule::Unmatched:
            if (last)
                return {DosFileNotFound, ""};
            return {RefusedBelow(parts, i + 1, dosLength, tail) ? refusal : uint16_t{DosPathNotFound}, ""};
        case Rule::Found:
            break;
        }
        path += "/" + hostName;
        struct stat info;
        bool there = stat(path.c_str(), &info) == 0;
        if (!last && !(there && S_ISDIR(info.st_mode)))
            return {RefusedBelow(parts, i + 1, dosLength, tail) ? refusal : uint16_t{DosPathNotFound}, ""};
        if (last && !there)
            return {DosFileNotFound, ""};
    }
    return {DosOk, path};
}

void CheckLookUp(const std::string& completed)
{
    std::vector<std::string> parts = PartsBelowRoot(completed);
    size_t dosLength = 0;
    Outcome expected = ReferenceLookUp(parts, parts.size() - 1, DosBadName, 0, dosLength);
    std::string hostPath;
    PosixEntry entry;
    DosStatus status = LookUpAsTheProgram(completed, false, hostPath, entry);
    FUZZ_CHECK(status.error == expected.error, "the lookup fails as the rules do");
    if (expected.error == DosOk) {
        FUZZ_CHECK(hostPath == expected.path, "the lookup finds the entry the rules find");
        FUZZ_CHECK(entry.exists, "a found name exists");
    }
}

void CheckSearchDirectory(const std::string& completed)
{
    std::vector<std::string> parts = PartsBelowRoot(completed);
    std::string pattern = parts.back();
    parts.pop_back();
    size_t dosLength = 0;
    Outcome expected = ReferenceLookUp(parts, parts.size(), DosPathNotFound, DosLengthBelow({pattern}, 0), dosLength);
    if (expected.error == DosOk && (dosLength == 0 ? 2 : dosLength) + 1 + pattern.size() > LongestDosName)
        expected = {DosPathNotFound, ""};
    if (expected.error == DosFileNotFound)
        expected.error = DosPathNotFound;
    std::string hostDirectory;
    DosStatus status = SearchDirectoryAsTheProgram(completed, hostDirectory);
    uint16_t error = status.error == DosFileNotFound ? DosPathNotFound : status.error;
    FUZZ_CHECK(error == expected.error, "the search's directory fails as the rules do");
    if (expected.error == DosOk)
        FUZZ_CHECK(hostDirectory == expected.path, "the search's directory is the one the rules find");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Drive C's current directory is a fixed one, so completions do not
    // depend on where the fuzzer was started.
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
        FUZZ_CHECK(DosFormOf(form) == form && SameIgnoringCase(form, name), "a DOS name is its name upper-cased");
    std::string cut;
    if (DosCutOf(name, cut)) {
        std::string again;
        FUZZ_CHECK(DosCutOf(cut, again) && again == RecutPart(cut), "the cut of a cut is itself");
        FUZZ_CHECK(cut.size() <= 13, "a cut is at most 8, a dot and 4");
    }

    std::string completed;
    uint16_t result = PrepareName(name, wildcards, completed).error;
    FUZZ_CHECK(result == DosOk || result == DosFileNotFound || result == DosPathNotFound ||
                   result == DosInvalidDrive,
               "a refusal is an empty name, a name DOS refuses or no such drive");
    FUZZ_CHECK(result != DosFileNotFound || name.empty(), "file not found only for an empty name");
    if (result != DosOk)
        return 0;
    CheckCompleted(completed, wildcards);

    if (completed[0] == 'D' && completed.size() > 3) {
        if (wildcards)
            CheckSearchDirectory(completed);
        else
            CheckLookUp(completed);
    }
    return 0;
}
