// The names of the files made beside a file.
#include "host/portable/beside_names.h"

#include <algorithm>

namespace {

// Appended piece by piece: g++ 12 warns falsely about "." + string at -O3.
std::string HiddenName(const std::string& fileName, const char* end)
{
    std::string name(1, '.');
    name.append(fileName, 0, 200);
    return name.append(end);
}

char Folded(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string BesideNameOf(const std::string& fileName)
{
    return HiddenName(fileName, ".velktag-new");
}

std::string AsideNameOf(const std::string& fileName)
{
    return HiddenName(fileName, ".velktag-old");
}

bool SameIgnoringCase(const std::string& one, const std::string& other)
{
    return one.size() == other.size() &&
           std::equal(one.begin(), one.end(), other.begin(), [](char a, char b) { return Folded(a) == Folded(b); });
}
