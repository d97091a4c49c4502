// The journal's format and what a journal found means for its file.
#include "host/portable/journal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <utility>

// Turns a journal record into bytes, turns bytes back into a record, and judges what that record
// means for its file, without touching the disk itself. Encoding writes one line of length and
// checksum per part, an empty line, the raw parts back to back, and a checksum over all of it.
// Decoding proves that last checksum before it reads anything else, then lets the version choose
// the decoder. Judging compares the file's current bytes with the record, so it needs one that
// decoded as Whole.
const char JournalNameEnd[] = ".velktag-journal";

namespace {

// Not std::strings: nothing may be allocated before the run arms its
// memory reserve.
constexpr std::string_view Header = "velktag journal ";
constexpr size_t TrailerLength = 13;  // "sum xxxxxxxx\n"

// Each entry is the CRC of one byte value, worked out low bit first with the reflected polynomial,
// so that JournalChecksum needs one lookup per byte.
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

std::string Hex(uint64_t value, int digits)
{
    // Room for the 16 digits of a full 64-bit value and the ending null; digits is only a minimum
    // width, padded with zeros.
    char text[17];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string Part(const std::string& name, const std::string& bytes)
{
    // For "old" and "abc" this gives "old 3 352441c2\n"; an empty part gives length 0 and checksum
    // 00000000.
    return name + " " + std::to_string(bytes.size()) + " " + Hex(JournalChecksum(bytes), 8) + "\n";
}

// Reads "name value\n" at at: the value, at moved past the line.
bool ReadLine(const std::string& bytes, size_t& at, const std::string& name, std::string& value)
{
    size_t end = bytes.find('\n', at);
    // The search fails first when at is past the end, where compare would throw. A matched name
    // holds no newline, so the value's length below cannot wrap; at stays put on failure.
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
    // A number past 64 bits comes back as an error and is refused, not wrapped.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// "length checksum": the part's bytes taken from the body at from.
bool ReadPart(const std::string& bytes, size_t& at, const std::string& name, const std::string& body, size_t& from,
              std::string& part)
{
    std::string value;
    uint64_t length = 0;
    // Ten characters are the least: one digit, a space, eight hex digits. The length is held
    // against what is left of the body, not added to from, so a huge one cannot wrap; from never
    // passes the body's end.
    if (!ReadLine(bytes, at, name, value) || value.size() < 10 || value[value.size() - 9] != ' ' ||
        !ReadNumber(value.substr(0, value.size() - 9), length) || length > body.size() - from)
        return false;
    part = body.substr(from, static_cast<size_t>(length));
    from += part.size();
    return Hex(JournalChecksum(part), 8) == value.substr(value.size() - 8);
}

// The body after the empty line that ends the header.
bool BodyAfterHeader(const std::string& text, size_t at, size_t& end, std::string& body)
{
    // The first empty line ends the header, and end is the newline of the last header line. Later
    // empty lines belong to the body, so a path or content may hold them.
    end = text.find("\n\n", at);
    if (end == std::string::npos)
        return false;
    body = text.substr(end + 2);
    return true;
}

// Format 1: the file's numbers (no longer used), then the two contents.
bool DecodeFirstFormat(const std::string& text, size_t at, JournalRecord& read)
{
    std::string volume, file, body;
    uint64_t number = 0;
    size_t end = 0, from = 0;
    // The order is the format: each read moves at or from on for the next. The two last checks
    // refuse body bytes that no part claims and header lines left unread before the empty line.
    return ReadLine(text, at, "volume", volume) && ReadNumber(volume, number) && ReadLine(text, at, "file", file) &&
           ReadNumber(file, number) && BodyAfterHeader(text, at, end, body) &&
           ReadPart(text, at, "old", body, from, read.old) && ReadPart(text, at, "new", body, from, read.fresh) &&
           from == body.size() && at == end + 1;
}

// Format 2: the path, then the two contents.
bool DecodeSecondFormat(const std::string& text, size_t at, JournalRecord& read)
{
    std::string body;
    size_t end = 0, from = 0;
    return BodyAfterHeader(text, at, end, body) && ReadPart(text, at, "path", body, from, read.path) &&
           ReadPart(text, at, "old", body, from, read.old) && ReadPart(text, at, "new", body, from, read.fresh) &&
           from == body.size() && at == end + 1;
}

// Whether file is what a cut can leave while old becomes fresh.
bool IsCutState(const std::string& old, const std::string& fresh, const std::string& file)
{
    // With old "abcdef" and fresh "xyz", a file "xbzd\0" passes: x and z are new, b and d old, and
    // the zero lies past the shorter length 3. "xb" fails, being shorter than both.
    size_t shorter = std::min(old.size(), fresh.size());
    if (file.size() < shorter || file.size() > std::max(old.size(), fresh.size()))
        return false;
    for (size_t i = 0; i < file.size(); ++i) {
        char c = file[i];
        bool fits = (i < old.size() && c == old[i]) || (i < fresh.size() && c == fresh[i]) ||
                    (i >= shorter && c == '\0');
        if (!fits)
            return false;
    }
    return true;
}

// 64-bit FNV-1a.
uint64_t PathHash(const std::string& path)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    // Taken as unsigned char, since a negative char would spread its sign over the upper bits of
    // the hash.
    for (unsigned char c : path)
        hash = (hash ^ c) * 0x100000001b3ull;
    return hash;
}

}  // namespace

uint32_t JournalChecksum(const std::string& bytes)
{
    static const std::array<uint32_t, 256> table = ChecksumTable();
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes)
        crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::string EncodeJournal(const JournalRecord& record)
{
    // The bodies must follow in the order of their lines, as the decoder cuts them off by length
    // alone.
    std::string text = std::string(Header) + "2\n" + Part("path", record.path) + Part("old", record.old) +
                       Part("new", record.fresh) + "\n" + record.path + record.old + record.fresh;
    return text + "sum " + Hex(JournalChecksum(text), 8) + "\n";
}

JournalRead DecodeJournal(const std::string& bytes, JournalRecord& record)
{
    // This size check keeps the subtraction below from wrapping and leaves text at least as long
    // as the header.
    if (bytes.size() < Header.size() + TrailerLength || bytes.compare(0, Header.size(), Header) != 0)
        return JournalRead::Unfinished;
    std::string text = bytes.substr(0, bytes.size() - TrailerLength);
    if (bytes.compare(text.size(), TrailerLength, "sum " + Hex(JournalChecksum(text), 8) + "\n") != 0)
        return JournalRead::Unfinished;
    // Whole, as its checksum proves: a version or a shape this program
    // does not know is judged by none of its rules.
    size_t versionEnd = text.find('\n');
    std::string version = text.substr(Header.size(), versionEnd - Header.size());
    // Decoded into a record of its own, since a decoder that fails halfway has already filled some
    // parts.
    JournalRecord read;
    bool decoded = versionEnd != std::string::npos &&
                   ((version == "1" && DecodeFirstFormat(text, versionEnd + 1, read)) ||
                    (version == "2" && DecodeSecondFormat(text, versionEnd + 1, read)));
    if (!decoded)
        return JournalRead::OtherVersion;
    record = std::move(read);
    return JournalRead::Whole;
}

JournalVerdict JudgeJournal(const JournalRecord& record, const std::string& current)
{
    // Asked first, because IsCutState accepts the whole old and the whole new content too.
    if (current == record.old || current == record.fresh)
        return JournalVerdict::Finished;
    return IsCutState(record.old, record.fresh, current) ? JournalVerdict::PutBack : JournalVerdict::NotThisWrite;
}

std::string JournalNameBeside(const std::string& fileName)
{
    std::string name(1, '.');
    // At most 200 bytes of the name are kept, so the result has at most 217.
    name.append(fileName, 0, 200);
    return name.append(JournalNameEnd);
}

std::string JournalNameInState(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    // Only the first 64 bytes of the last part are kept, for people to recognise; the hash over
    // the whole unchanged path tells equal last parts apart. "/srv/my file.txt" starts as
    // "my_file.txt-".
    std::string last = path.substr(slash == std::string::npos ? 0 : slash + 1, 64);
    for (char& c : last) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.';
        if (!plain)
            c = '_';
    }
    // A leading dot would hide the journal on POSIX hosts: ".profile" becomes "_profile".
    if (!last.empty() && last[0] == '.')
        last[0] = '_';
    return last + "-" + Hex(PathHash(path), 16) + JournalNameEnd;
}
