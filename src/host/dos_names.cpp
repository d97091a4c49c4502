// The completion of DOS names, by the current drive and directory and the
// drive roots that the host layer gives.
#include "host/dos_names.h"

#include <vector>

#include "host/portable/dos_chars.h"
#include "host/portable/dos_rules.h"
#include "host/portable/host_names.h"

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// The parts of a path between separators, empty ones included.
std::vector<std::string> SplitParts(const std::string& path)
{
    // Starts with one empty part so that back() is valid from the first character; "\A\" splits
    // into "", "A" and "".
    std::vector<std::string> parts(1);
    for (char c : path) {
        if (IsSeparator(c))
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

DosStatus Refused(uint16_t error)
{
    return DosAnswer(error);
}

}  // namespace

DosStatus DosCurrentDirectory(char drive, std::string& directory)
{
    std::string root = HostDriveRoot(drive);
    if (root.empty() || !HostCurrentDirectory(drive, root, directory))
        return DosAnswer(DosInvalidDrive);
    return DosStatus{};
}

DosStatus PrepareName(const std::string& name, bool allowWildcards, std::string& completed)
{
    if (name.empty())
        return Refused(DosFileNotFound);

    char drive = DosCurrentDrive();
    std::string path = name;
    // Only a letter before the colon counts as a drive; "1:X" keeps the current drive and its
    // colon stays in the path.
    if (name.size() >= 2 && name[1] == ':' && IsDosLetter(name[0])) {
        drive = DosUpperCase(name[0]);
        path = name.substr(2);
    }
    if (HostDriveRoot(drive).empty())
        return Refused(DosInvalidDrive);

    if (path.empty() || !IsSeparator(path[0])) {
        std::string current;
        if (DosFailed(DosCurrentDirectory(drive, current)))
            return Refused(DosInvalidDrive);
        // With the current directory "\" this gives "\\BBS"; the doubled separator makes an empty
        // part, which the loop below drops.
        path = current + '\\' + path;
    }

    std::vector<std::string> parts;
    for (const std::string& piece : SplitParts(path)) {
        if (piece.empty() || piece == ".")
            continue;
        if (piece == "..") {
            // In "\A\..\.." the first ".." removes A and the second finds nothing left to remove,
            // so the name is refused.
            if (parts.empty())
                return Refused(DosPathNotFound);
            parts.pop_back();
            continue;
        }
        parts.push_back(piece);
    }
    // A search's pattern is the last part once "." and ".." are resolved.
    if (allowWildcards && !parts.empty()) {
        std::string pattern;
        if (!DosPatternCutOf(parts.back(), pattern))
            return Refused(DosPathNotFound);
        parts.back() = pattern;
    }

    std::string result{drive, ':'};
    // No parts left means the root, which keeps its backslash; otherwise the loop puts one before
    // each part and none at the end.
    if (parts.empty())
        result += '\\';
    for (const std::string& part : parts) {
        result += '\\';
        result += part;
    }
    // Assigned only after the last possible refusal, so a failed call leaves the caller's string
    // alone.
    completed = result;
    return DosStatus{};
}
