// The journal's format and what a journal found means for its file.
#include "host/portable/journal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <utility>

const char JournalNameEnd[] = ".velktag-journal";

namespace {

// Not std::strings: nothing may be allocated before the run arms its
// memory reserve.
constexpr std::string_view Header = "velktag journal ";
constexpr size_t TrailerLength = 13;  // "sum xxxxxxxx\n"
constexpr size_t MostSteps = 8;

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
    char text[17];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string Part(const std::string& name, const std::string& bytes)
{
    return name + " " + std::to_string(bytes.size()) + " " + Hex(JournalChecksum(bytes), 8) + "\n";
}

std::string StepText(const JournalStep& step)
{
    if (step.kind == JournalStep::Kind::Cut)
        return "cut " + std::to_string(step.to);
    return "write " + std::to_string(step.from) + " " + std::to_string(step.to);
}

// Reads "name value\n" at at: the value, at moved past the line.
bool ReadLine(const std::string& bytes, size_t& at, const std::string& name, std::string& value)
{
    size_t end = bytes.find('\n', at);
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
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// "length checksum": the part's bytes taken from the body at from.
bool ReadPart(const std::string& bytes, size_t& at, const std::string& name, const std::string& body, size_t& from,
              std::string& part)
{
    std::string value;
    uint64_t length = 0;
    if (!ReadLine(bytes, at, name, value) || value.size() < 10 || value[value.size() - 9] != ' ' ||
        !ReadNumber(value.substr(0, value.size() - 9), length) || length > body.size() - from)
        return false;
    part = body.substr(from, static_cast<size_t>(length));
    from += part.size();
    return Hex(JournalChecksum(part), 8) == value.substr(value.size() - 8);
}

bool ReadStep(const std::string& text, JournalStep& step)
{
    size_t blank = text.find(' ');
    std::string kind = text.substr(0, blank);
    std::string numbers = blank == std::string::npos ? "" : text.substr(blank + 1);
    if (kind == "cut") {
        step = JournalStep{JournalStep::Kind::Cut, 0, 0};
        return ReadNumber(numbers, step.to);
    }
    size_t second = numbers.find(' ');
    step = JournalStep{};
    return kind == "write" && second != std::string::npos && ReadNumber(numbers.substr(0, second), step.from) &&
           ReadNumber(numbers.substr(second + 1), step.to);
}

bool ReadSteps(const std::string& text, std::vector<JournalStep>& steps)
{
    for (size_t at = 0; at <= text.size() && steps.size() <= MostSteps;) {
        size_t end = std::min(text.find(',', at), text.size());
        JournalStep step;
        if (!ReadStep(text.substr(at, end - at), step))
            return false;
        steps.push_back(step);
        at = end + 1;
    }
    return !steps.empty() && steps.size() <= MostSteps;
}

// Steps that stay within the two contents and end in the new one: any
// other list is no write of this program's.
bool StepsHold(const JournalRecord& record)
{
    uint64_t longest = std::max(record.old.size(), record.fresh.size());
    for (const JournalStep& step : record.steps) {
        bool within = step.kind == JournalStep::Kind::Cut ? step.to <= longest
                                                          : step.from <= step.to && step.to <= record.fresh.size();
        if (!within)
            return false;
    }
    return ContentAfterSteps(record, record.steps.size()) == record.fresh;
}

// The body after the empty line that ends the header, the header's own
// parts read from at: false where there is none.
bool BodyAfterHeader(const std::string& text, size_t at, size_t& end, std::string& body)
{
    end = text.find("\n\n", at);
    if (end == std::string::npos)
        return false;
    body = text.substr(end + 2);
    return true;
}

// Format 1: the file's numbers, then the two contents; one step.
bool DecodeFirstFormat(const std::string& text, size_t at, JournalRecord& read)
{
    std::string volume, file, body;
    uint64_t number = 0;
    size_t end = 0, from = 0;
    if (!ReadLine(text, at, "volume", volume) || !ReadNumber(volume, number) || !ReadLine(text, at, "file", file) ||
        !ReadNumber(file, number) || !BodyAfterHeader(text, at, end, body) ||
        !ReadPart(text, at, "old", body, from, read.old) || !ReadPart(text, at, "new", body, from, read.fresh) ||
        from != body.size() || at != end + 1)
        return false;
    read.steps = {JournalStep{JournalStep::Kind::Whole, 0, read.fresh.size()}};
    return true;
}

// Format 2: the path, the two contents, the steps.
bool DecodeSecondFormat(const std::string& text, size_t at, JournalRecord& read)
{
    std::string body, steps;
    size_t end = 0, from = 0;
    if (!BodyAfterHeader(text, at, end, body) || !ReadPart(text, at, "path", body, from, read.path) ||
        !ReadPart(text, at, "old", body, from, read.old) || !ReadPart(text, at, "new", body, from, read.fresh) ||
        !ReadLine(text, at, "steps", steps) || !ReadSteps(steps, read.steps) || from != body.size() ||
        at != end + 1)
        return false;
    return StepsHold(read);
}

void ApplyStep(const JournalRecord& record, const JournalStep& step, std::string& content)
{
    switch (step.kind) {
    case JournalStep::Kind::Write:
        if (content.size() < step.to)
            content.resize(step.to, '\0');
        content.replace(step.from, step.to - step.from, record.fresh, step.from, step.to - step.from);
        break;
    case JournalStep::Kind::Cut:
        content.resize(step.to, '\0');
        break;
    case JournalStep::Kind::Whole:
        content = record.fresh;
        break;
    }
}

// 64-bit FNV-1a.
uint64_t PathHash(const std::string& path)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : path)
        hash = (hash ^ c) * 0x100000001b3ull;
    return hash;
}

}  // namespace

std::vector<JournalStep> InPlaceSteps(size_t oldLength, size_t newLength)
{
    using Kind = JournalStep::Kind;
    if (newLength > oldLength && oldLength > 0)
        return {{Kind::Write, oldLength, newLength}, {Kind::Write, 0, oldLength}};
    if (newLength < oldLength)
        return {{Kind::Write, 0, newLength}, {Kind::Cut, 0, newLength}};
    return {{Kind::Write, 0, newLength}};
}

std::string ContentAfterSteps(const JournalRecord& record, size_t count)
{
    std::string content = record.old;
    for (size_t i = 0; i < count && i < record.steps.size(); ++i)
        ApplyStep(record, record.steps[i], content);
    return content;
}

uint32_t JournalChecksum(const std::string& bytes)
{
    static const std::array<uint32_t, 256> table = ChecksumTable();
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char byte : bytes)
        c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::string EncodeJournal(const JournalRecord& record)
{
    std::string steps;
    for (const JournalStep& step : record.steps)
        steps += (steps.empty() ? "" : ",") + StepText(step);
    std::string text = std::string(Header) + "2\n" + Part("path", record.path) + Part("old", record.old) +
                       Part("new", record.fresh) + "steps " + steps + "\n\n" + record.path + record.old +
                       record.fresh;
    return text + "sum " + Hex(JournalChecksum(text), 8) + "\n";
}

JournalRead DecodeJournal(const std::string& bytes, JournalRecord& record)
{
    // A version this program does not know is judged by none of its rules.
    size_t versionEnd = bytes.find('\n');
    bool ours = bytes.compare(0, Header.size(), Header) == 0;
    std::string version = ours && versionEnd != std::string::npos
                              ? bytes.substr(Header.size(), versionEnd - Header.size())
                              : "";
    if (ours && versionEnd != std::string::npos && version != "1" && version != "2")
        return JournalRead::OtherVersion;
    if (bytes.size() < Header.size() + TrailerLength || !ours)
        return JournalRead::Unfinished;
    std::string text = bytes.substr(0, bytes.size() - TrailerLength);
    if (bytes.compare(text.size(), TrailerLength, "sum " + Hex(JournalChecksum(text), 8) + "\n") != 0)
        return JournalRead::Unfinished;
    JournalRecord read;
    size_t at = versionEnd + 1;
    bool decoded = version == "1" ? DecodeFirstFormat(text, at, read) : DecodeSecondFormat(text, at, read);
    if (!decoded)
        return JournalRead::OtherVersion;
    record = std::move(read);
    return JournalRead::Whole;
}

bool CutWithinStep(const std::string& before, const std::string& after, const std::string& file)
{
    size_t shorter = std::min(before.size(), after.size());
    if (file.size() < shorter || file.size() > std::max(before.size(), after.size()))
        return false;
    for (size_t i = 0; i < file.size(); ++i) {
        char c = file[i];
        bool fits = (i < before.size() && c == before[i]) || (i < after.size() && c == after[i]) ||
                    (i >= shorter && c == '\0');
        if (!fits)
            return false;
    }
    return true;
}

JournalJudgement JudgeJournal(const JournalRecord& record, const std::string& current)
{
    if (current == record.old || current == record.fresh)
        return JournalJudgement{JournalVerdict::Finished, 0};
    std::string before = record.old;
    for (size_t step = 1; step <= record.steps.size(); ++step) {
        std::string after = before;
        ApplyStep(record, record.steps[step - 1], after);
        if (CutWithinStep(before, after, current))
            return JournalJudgement{JournalVerdict::PutBack, step};
        before = std::move(after);
    }
    return JournalJudgement{};
}

std::string JournalNameBeside(const std::string& fileName)
{
    std::string name(1, '.');
    name.append(fileName, 0, 200);
    return name.append(JournalNameEnd);
}

std::string JournalNameInState(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    std::string last = path.substr(slash == std::string::npos ? 0 : slash + 1, 64);
    for (char& c : last) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.';
        if (!plain)
            c = '_';
    }
    if (!last.empty() && last[0] == '.')
        last[0] = '_';
    return last + "-" + Hex(PathHash(path), 16) + JournalNameEnd;
}
