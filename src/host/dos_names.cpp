// DOS file names: the current drive and directory, the completion of a name
// and the DOS form of a host entry's name.
#include "host/dos_names.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "host/dos_chars.h"
#include "host/host_paths.h"

namespace {

constexpr size_t MaxCompletedLength = 129;

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

std::string UpperCased(const std::string& text)
{
    std::string upper(text);
    for (char& c : upper)
        c = DosUpperCase(c);
    return upper;
}

// A byte below 32 or one of the eleven characters no DOS name may hold. A
// backslash only ever separates parts: a host name holding one has no DOS
// form.
bool IsForbidden(char c)
{
    unsigned char byte = static_cast<unsigned char>(c);
    return byte < 32 || std::strchr("\"+,:;<=>[]|", byte) != nullptr || c == '\\';
}

bool IsWildcard(char c)
{
    return c == '*' || c == '?';
}

// Cuts one upper-cased part to its 8.3 form: a ninth character before any
// dot gets a dot put in front of it; after the name's own dot three
// characters stay, after a dot put in four. False when the part is no name:
// a forbidden character, a wildcard not allowed here, a leading dot, two
// dots, or a dot met after one was put in. A trailing dot ("NAME.") is
// dropped when trailingDot allows it, and makes no name otherwise.
bool CutPart(const std::string& part, bool wildcards, bool trailingDot, std::string& cut)
{
    if (part.empty() || part[0] == '.')
        return false;
    int dots = 0;
    for (char c : part) {
        if (IsForbidden(c) || (IsWildcard(c) && !wildcards))
            return false;
        if (c == '.' && ++dots > 1)
            return false;
    }

    enum class Place { Name, AfterOwnDot, AfterInsertedDot };
    Place place = Place::Name;
    size_t nameLength = 0;
    size_t extensionLength = 0;
    cut.clear();
    for (char c : part) {
        if (place == Place::Name) {
            if (c == '.') {
                place = Place::AfterOwnDot;
                cut += '.';
                continue;
            }
            if (nameLength < 8) {
                cut += c;
                ++nameLength;
                continue;
            }
            cut += '.';
            place = Place::AfterInsertedDot;
        }
        if (c == '.')
            return false;
        size_t limit = place == Place::AfterOwnDot ? 3 : 4;
        if (extensionLength < limit) {
            cut += c;
            ++extensionLength;
        }
    }
    if (cut.back() == '.') {
        if (!trailingDot)
            return false;
        cut.pop_back();
    }
    return true;
}

// The parts of a path between separators, empty ones included.
std::vector<std::string> SplitParts(const std::string& path)
{
    std::vector<std::string> parts(1);
    for (char c : path) {
        if (IsSeparator(c))
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

#ifndef _WIN32
// The Windows host layer has its own current drive and directory
// (win32/dos_names_win32.cpp); the rules of names are shared.

// The process's working directory, or empty when it cannot be read.
std::string WorkingDirectory()
{
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) == nullptr)
        return std::string();
    return buffer;
}

// The working directory below a drive root ("bbs/sub" under "/srv"), or
// false when it lies outside the root.
bool PathBelowRoot(const std::string& root, const std::string& cwd, std::string& below)
{
    if (root == "/") {
        below = cwd.substr(1);
        return true;
    }
    if (cwd == root) {
        below.clear();
        return true;
    }
    if (cwd.compare(0, root.size(), root) == 0 && cwd.size() > root.size() && cwd[root.size()] == '/') {
        below = cwd.substr(root.size() + 1);
        return true;
    }
    return false;
}
#endif

}  // namespace

#ifndef _WIN32
char DosCurrentDrive()
{
    return 'C';
}

DosStatus DosCurrentDirectory(char drive, std::string& directory)
{
    const DosStatus noDrive{DosInvalidDrive, DosInvalidDrive};
    std::string root = HostDriveRoot(drive);
    if (root.empty())
        return noDrive;
    std::string below;
    if (DosUpperCase(drive) == DosCurrentDrive()) {
        std::string cwd = WorkingDirectory();
        if (cwd.empty())
            return noDrive;
        if (!PathBelowRoot(root, cwd, below))
            below.clear();
    }
    if (below.empty()) {
        directory.assign(1, '\\');
        return DosStatus{};
    }
    std::string named;
    for (const std::string& component : SplitParts(below)) {
        std::string form = DosFormOf(component);
        if (form.empty())
            return noDrive;
        named += '\\';
        named += form;
    }
    directory = named;
    return DosStatus{};
}
#endif

int16_t PrepareName(const std::string& name, bool allowWildcards, std::string& completed)
{
    if (name.empty())
        return 52;

    char drive = DosCurrentDrive();
    std::string path = name;
    if (name.size() >= 2 && name[1] == ':' && IsDosLetter(name[0])) {
        drive = DosUpperCase(name[0]);
        path = name.substr(2);
    }
    if (HostDriveRoot(drive).empty())
        return 68;

    // The current directory's parts are DOS forms already and are taken as
    // they are; only the name's own parts are checked and cut.
    std::vector<std::string> parts;
    if (path.empty() || !IsSeparator(path[0])) {
        std::string current;
        if (DosFailed(DosCurrentDirectory(drive, current)))
            return 68;
        for (std::string& part : SplitParts(current))
            if (!part.empty())
                parts.push_back(part);
    }

    std::vector<std::string> pieces = SplitParts(path);
    size_t last = pieces.size();
    while (last > 0 && pieces[last - 1].empty())
        --last;
    for (size_t i = 0; i < last; ++i) {
        const std::string& piece = pieces[i];
        if (piece.empty() || piece == ".")
            continue;
        if (piece == "..") {
            if (parts.empty())
                return 64;
            parts.pop_back();
            continue;
        }
        std::string cut;
        if (!CutPart(UpperCased(piece), allowWildcards && i + 1 == last, true, cut))
            return 64;
        parts.push_back(cut);
    }

    std::string result{drive, ':'};
    if (parts.empty())
        result += '\\';
    for (const std::string& part : parts) {
        result += '\\';
        result += part;
    }
    if (result.size() > MaxCompletedLength)
        return 64;
    completed = result;
    return 0;
}

std::string DosFormOf(const std::string& hostName)
{
    std::string form;
    if (!CutPart(UpperCased(hostName), false, false, form))
        return std::string();
    return form;
}
