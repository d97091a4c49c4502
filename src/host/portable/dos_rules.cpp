// The rules of DOS names: pure functions of their text.
#include "host/portable/dos_rules.h"

#include <cstring>

#include "host/portable/dos_chars.h"

namespace {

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

// The 11 characters DOS compares: the name's 8 and the extension's 3, each
// blank-padded, letters upper-cased; with expandStars a "*" becomes "?"
// for the rest of its part. What stands past 8 or 3 characters is not
// compared, and the extension begins after the first dot.
void FillFields(const std::string& text, bool expandStars, char (&fields)[11])
{
    std::memset(fields, ' ', sizeof fields);
    size_t dot = text.find('.');
    std::string parts[2] = {text.substr(0, dot), dot == std::string::npos ? "" : text.substr(dot + 1)};
    const size_t starts[2] = {0, 8};
    const size_t widths[2] = {8, 3};
    for (int p = 0; p < 2; ++p) {
        for (size_t i = 0; i < widths[p] && i < parts[p].size(); ++i) {
            char c = parts[p][i];
            if (expandStars && c == '*') {
                std::memset(fields + starts[p] + i, '?', widths[p] - i);
                break;
            }
            fields[starts[p] + i] = DosUpperCase(c);
        }
    }
}

}  // namespace

bool DosCutOf(const std::string& part, std::string& cut)
{
    return CutPart(UpperCased(part), false, cut);
}

bool DosPatternCutOf(const std::string& part, std::string& cut)
{
    return CutPart(UpperCased(part), true, cut);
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

bool DosNameMatches(const std::string& pattern, const std::string& name)
{
    char wanted[11];
    char given[11];
    FillFields(pattern, true, wanted);
    FillFields(name, false, given);
    for (size_t i = 0; i < sizeof wanted; ++i)
        if (wanted[i] != '?' && wanted[i] != given[i])
            return false;
    return true;
}
