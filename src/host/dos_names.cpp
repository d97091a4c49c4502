// DOS file names: the current drive and directory, the completion of a name,
// the 8.3 cut and the DOS name of a host entry.
#include "host/dos_names.h"

#include <cstring>
#include <vector>

#include "host/dos_chars.h"
#include "host/posix/host_paths.h"
#include "host/posix/posix_calls.h"

namespace {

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
// dropped.
bool CutPart(const std::string& part, bool wildcards, std::string& cut)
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
    if (cut.back() == '.')
        cut.pop_back();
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

// The process's working directory, or empty when it cannot be read.
std::string WorkingDirectory()
{
    std::string path;
    return SysWorkingDirectory(path) == 0 ? path : std::string();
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

// A DOS name's 1 to 8 characters, or its extension's 1 to 3.
bool IsDosField(const std::string& text, size_t longest)
{
    if (text.empty() || text.size() > longest)
        return false;
    for (char c : text)
        if (IsForbidden(c) || IsWildcard(c) || c == '/' || c == '.')
            return false;
    return true;
}

}  // namespace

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
    // A backslash would separate the part in two.
    if (below.find('\\') != std::string::npos)
        return noDrive;
    directory = '\\';
    for (char c : below)
        directory += c == '/' ? '\\' : c;
    return DosStatus{};
}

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

    if (path.empty() || !IsSeparator(path[0])) {
        std::string current;
        if (DosFailed(DosCurrentDirectory(drive, current)))
            return 68;
        path = current + '\\' + path;
    }

    std::vector<std::string> parts;
    for (const std::string& piece : SplitParts(path)) {
        if (piece.empty() || piece == ".")
            continue;
        if (piece == "..") {
            if (parts.empty())
                return 64;
            parts.pop_back();
            continue;
        }
        parts.push_back(piece);
    }
    // A search's pattern is the last part once "." and ".." are resolved.
    if (allowWildcards && !parts.empty()) {
        std::string pattern;
        if (!CutPart(UpperCased(parts.back()), true, pattern))
            return 64;
        parts.back() = pattern;
    }

    std::string result{drive, ':'};
    if (parts.empty())
        result += '\\';
    for (const std::string& part : parts) {
        result += '\\';
        result += part;
    }
    completed = result;
    return 0;
}

bool DosCutOf(const std::string& part, std::string& cut)
{
    return CutPart(UpperCased(part), false, cut);
}

std::string DosFormOf(const std::string& hostName)
{
    size_t dot = hostName.find('.');
    if (!IsDosField(hostName.substr(0, dot), 8))
        return std::string();
    if (dot != std::string::npos && !IsDosField(hostName.substr(dot + 1), 3))
        return std::string();
    return UpperCased(hostName);
}
