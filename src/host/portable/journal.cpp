// The journal's format and what a journal found means for its file.
#include "host/portable/journal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <utility>

namespace {

// Not a std::string: nothing may be allocated before the run arms its
// memory reserve.
constexpr std::string_view Header = "velktag journal 1\n";

// Entry i is what eight shift steps make of the byte i, so that JournalChecksum can take a whole
// byte per step. Entry 128 is 0xEDB88320: seven shifts bring its one bit down to 1, and the eighth
// step folds in the constant.
std::array<uint32_t, 256> ChecksumTable()
{
    std::array<uint32_t, 256> table {};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

std::string Hex(uint32_t value)
{
    // Eight digits and the closing zero. The leading zeros matter: ReadPart and DecodeJournal find
    // a checksum by counting back from the end.
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

std::string Field(const std::string& name, uint64_t value)
{
    return name + " " + std::to_string(value) + "\n";
}

std::string Part(const std::string& name, const std::string& bytes)
{
    // The nine bytes "123456789" as the old content give "old 9 cbf43926".
    return name + " " + std::to_string(bytes.size()) + " " + Hex(JournalChecksum(bytes)) + "\n";
}

// Reads "name value\n" at at: the value, at moved past the line.
bool ReadLine(const std::string& bytes, size_t& at, const std::string& name, std::string& value)
{
    size_t end = bytes.find('\n', at);
    // With at beyond the end, find has already failed, so compare, which would throw there, is not
    // reached. A matching name holds no line end, so it lies before end and the length below
    // cannot wrap.
    if (end == std::string::npos || bytes.compare(at, name.size() + 1, name + " ") != 0)
        return false;
    value = bytes.substr(at + name.size() + 1, end - at - name.size() - 1);
    at = end + 1;
    return true;
}

bool ReadNumber(const std::string& text, uint64_t& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // A number of digits only can still be too large: 18446744073709551616 is refused here as out
    // of range.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// "length checksum": the part's bytes taken from the body at body.
bool ReadPart(const std::string& bytes, size_t& at, const std::string& name, const std::string& body,
              size_t& from, std::string& part)
{
    std::string value;
    uint64_t length = 0;
    // The shortest value is one digit, a space and eight hex digits, hence 10. from never passes
    // the end of body, so the subtraction cannot wrap, and a huge length is refused before
    // anything is cut out.
    if (!ReadLine(bytes, at, name, value) || value.size() < 10 || value[value.size() - 9] != ' ' ||
        !ReadNumber(value.substr(0, value.size() - 9), length) || length > body.size() - from)
        return false;
    part = body.substr(from, static_cast<size_t>(length));
    from += part.size();
    return Hex(JournalChecksum(part)) == value.substr(value.size() - 8);
}

}  // namespace

uint32_t JournalChecksum(const std::string& bytes)
{
    static const std::array<uint32_t, 256> table = ChecksumTable();
    uint32_t c = 0xFFFFFFFFu;
    // Unsigned, so that bytes from 128 on are not sign-extended.
    for (unsigned char byte : bytes)
        c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::string EncodeJournal(const JournalRecord& record)
{
    // The two contents follow each other with nothing between them; only the lengths in the header
    // tell where old ends. DecodeJournal reads the fields in this same order.
    std::string text = std::string(Header) + Field("volume", record.volume) + Field("file", record.fileNumber) +
                       Part("old", record.old) + Part("new", record.fresh) + "\n" + record.old + record.fresh;
    return text + "sum " + Hex(JournalChecksum(text)) + "\n";
}

bool DecodeJournal(const std::string& bytes, JournalRecord& record)
{
    const size_t trailer = 13;  // "sum xxxxxxxx\n"
    if (bytes.size() < Header.size() + trailer || bytes.compare(0, Header.size(), Header) != 0)
        return false;
    // The size check above keeps this subtraction from wrapping.
    std::string text = bytes.substr(0, bytes.size() - trailer);
    if (bytes.substr(text.size()) != "sum " + Hex(JournalChecksum(text)) + "\n")
        return false;

    size_t at = Header.size();
    std::string volume, file;
    // Filled apart from record, which changes only once every check has passed.
    JournalRecord read;
    if (!ReadLine(text, at, "volume", volume) || !ReadNumber(volume, read.volume) ||
        !ReadLine(text, at, "file", file) || !ReadNumber(file, read.fileNumber))
        return false;
    // The body starts after the empty line that ends the header.
    size_t body = text.find("\n\n", at);
    if (body == std::string::npos)
        return false;
    std::string contents = text.substr(body + 2);
    size_t from = 0;
    // The old part is read first, moving from to where the new one starts. Bytes left over in the
    // body, or a header line between "new" and the empty line, refuse the journal.
    if (!ReadPart(text, at, "old", contents, from, read.old) || !ReadPart(text, at, "new", contents, from, read.fresh) ||
        from != contents.size() || at != body + 1)
        return false;
    record = std::move(read);
    return true;
}

JournalVerdict JudgeJournal(const JournalRecord& record, const std::string& current)
{
    // Tested first, since a whole file would also pass the byte test below and be put back for
    // nothing.
    if (current == record.old || current == record.fresh)
        return JournalVerdict::Finished;
    if (current.size() > std::max(record.old.size(), record.fresh.size()))
        return JournalVerdict::NotThisFile;
    auto at = [](const std::string& bytes, size_t i) { return i < bytes.size() ? bytes[i] : '\0'; };
    // With old "AAAA" and new "BBBBBB", a file "BBAA" is put back, while "BBAC" is not this file.
    // An empty file passes without a single comparison and is put back too.
    for (size_t i = 0; i < current.size(); ++i) {
        char c = current[i];
        if (c != at(record.old, i) && c != at(record.fresh, i) && c != '\0')
            return JournalVerdict::NotThisFile;
    }
    return JournalVerdict::PutBack;
}

std::string JournalNameBeside(const std::string& fileName)
{
    std::string name(1, '.');
    // Takes at most 200 bytes, so the whole name stays within 217, under the 255 that common file
    // systems allow.
    name.append(fileName, 0, 200);
    return name.append(".velktag-journal");
}

std::string JournalNameByIdentity(uint64_t volume, uint64_t fileNumber)
{
    // The dash keeps the pairs 1, 23 and 12, 3 apart.
    return std::to_string(volume) + "-" + std::to_string(fileNumber) + ".velktag-journal";
}
