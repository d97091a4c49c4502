// The DOS wildcard match against a reference written here as plainly as
// the rule reads: name and extension apart, each padded with blanks to 8
// and 3, "?" any one character (a blank too), "*" the rest of its part,
// letters without regard to case. Well-formed 8.3 names and patterns must
// agree with it; arbitrary strings must merely be handled safely.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "host/portable/dos_rules.h"

namespace {

char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool PartMatches(std::string pattern, std::string name, size_t width)
{
    pattern.resize(width, ' ');
    name.resize(width, ' ');
    for (size_t i = 0; i < width; ++i) {
        if (pattern[i] == '*')
            return true;
        if (pattern[i] != '?' && Upper(pattern[i]) != Upper(name[i]))
            return false;
    }
    return true;
}

bool ReferenceMatch(const std::string& pattern, const std::string& name)
{
    size_t patternDot = pattern.find('.');
    size_t nameDot = name.find('.');
    std::string patternExtension = patternDot == std::string::npos ? "" : pattern.substr(patternDot + 1);
    std::string nameExtension = nameDot == std::string::npos ? "" : name.substr(nameDot + 1);
    return PartMatches(pattern.substr(0, patternDot), name.substr(0, nameDot), 8) &&
           PartMatches(patternExtension, nameExtension, 3);
}

// Bytes become 8.3 names: a name of 1 to 8 characters, perhaps a dot and
// 1 to 3 more. Patterns may also hold "?" and "*".
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Next() { return at < size ? data[at++] : 0; }
};

const char NameAlphabet[] = "ABCMZabcmz019_-$~!#";
const char PatternAlphabet[] = "ABCMZabcmz019_-$~!#??**";

std::string Part(Reader& in, size_t longest, const char* alphabet, size_t alphabetSize, size_t shortest)
{
    size_t length = shortest + in.Next() % (longest - shortest + 1);
    std::string part;
    for (size_t i = 0; i < length; ++i)
        part += alphabet[in.Next() % alphabetSize];
    return part;
}

std::string Name83(Reader& in, const char* alphabet, size_t alphabetSize)
{
    std::string name = Part(in, 8, alphabet, alphabetSize, 1);
    if (in.Next() % 2)
        name += "." + Part(in, 3, alphabet, alphabetSize, 1);
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    std::string pattern = Name83(in, PatternAlphabet, sizeof PatternAlphabet - 1);
    std::string name = Name83(in, NameAlphabet, sizeof NameAlphabet - 1);
    FUZZ_CHECK(DosNameMatches(pattern, name) == ReferenceMatch(pattern, name),
               "the wildcard match agrees with the reference");
    FUZZ_CHECK(DosNameMatches(name, name), "a name matches itself");

    // The same input as two raw strings: no crash, no read outside them.
    std::string raw(reinterpret_cast<const char*>(data), size);
    size_t cut = raw.empty() ? 0 : static_cast<unsigned char>(raw[0]) % (raw.size() + 1);
    (void)DosNameMatches(raw.substr(0, cut), raw.substr(cut));
    return 0;
}
