// The line files on arbitrary file bytes. The lines read must be those of a
// plain reference reader written from the byte rules, the lines written
// must be exactly their bytes each followed by CR LF, and lines written
// back and read again must be the lines read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "runtime/errors.h"
#include "schedule/line_file.h"

namespace {

constexpr size_t LongestLine = 32766;

struct Lines {
    std::vector<std::string> lines;
    int16_t failure = 0;
};

// The byte rules over the whole file; a line longer than a string can be
// ends the reading with 5.
Lines ReferenceLines(const std::string& bytes)
{
    Lines result;
    for (std::string& line : LinesOf(bytes)) {
        if (line.size() > LongestLine) {
            result.failure = 5;
            break;
        }
        result.lines.push_back(std::move(line));
    }
    return result;
}

// Runs one operation of the line files; gives the number it raised, 0 for
// none, with every channel closed after a failure.
template <typename Operation>
int16_t Raised(Operation operation)
{
    try {
        operation();
    } catch (const RaisedError& error) {
        try {
            CloseAllChannels();
        } catch (const RaisedError&) {
        }
        return error.errorNumber;
    }
    return 0;
}

Lines ReadAll(const std::string& path)
{
    Lines result;
    result.failure = Raised([&] {
        OpenForReading(path, 1);
        while (!AtEndOfFile(1))
            result.lines.push_back(ReadLine(1));
        CloseChannel(1);
    });
    return result;
}

int16_t WriteAll(const std::string& path, const std::vector<std::string>& lines)
{
    return Raised([&] {
        OpenForWriting(path, 2);
        for (const std::string& line : lines)
            WriteLine(2, line);
        CloseChannel(2);
    });
}

std::string WithLineEnds(const std::vector<std::string>& lines)
{
    std::string bytes;
    for (const std::string& line : lines)
        bytes += line + "\r\n";
    return bytes;
}

// The lines that written lines give when read again: a line ending in LF
// runs on through the CR LF written after it.
std::vector<std::string> ComeBack(const std::vector<std::string>& lines)
{
    std::vector<std::string> result;
    std::string line;
    bool runsOn = false;
    for (const std::string& written : lines) {
        line += written;
        runsOn = !line.empty() && line.back() == '\n';
        if (runsOn) {
            line += "\r\n";
            continue;
        }
        result.push_back(line);
        line.clear();
    }
    if (runsOn)
        result.push_back(line);
    return result;
}

// Lines cut from the input at every byte equal to its first one, so the
// writer also meets CR, LF, NUL and Ctrl-Z inside its lines.
std::vector<std::string> ArbitraryLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    if (bytes.empty())
        return lines;
    std::string line;
    for (size_t i = 1; i < bytes.size(); ++i) {
        if (bytes[i] == bytes[0]) {
            lines.push_back(line);
            line.clear();
        } else {
            line += bytes[i];
        }
    }
    lines.push_back(line);
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string in = ScratchDirectory() + "/IN.TXT";
    const std::string out = ScratchDirectory() + "/OUT.TXT";
    WriteWholeFile(in, input);

    Lines read = ReadAll(in);
    Lines expected = ReferenceLines(input);
    FUZZ_CHECK(read.failure == expected.failure, "the reader fails where the byte rules fail");
    if (read.failure == 0)
        FUZZ_CHECK(read.lines == expected.lines, "the reader gives the lines of the byte rules");
    std::string unchanged;
    FUZZ_CHECK(ReadWholeFile(in, unchanged) && unchanged == input, "reading leaves the file as it was");
    if (read.failure != 0)
        return 0;

    // Written back, the lines read come back the same, but for what the
    // bytes themselves decide: a line that ends in LF (the file ended after
    // it, or a NUL stood between the LF and a CR) takes the CR LF after it
    // as its own on the next read, and the line after it with them.
    FUZZ_CHECK(WriteAll(out, read.lines) == 0, "writing the lines read succeeds");
    std::string written;
    FUZZ_CHECK(ReadWholeFile(out, written) && written == WithLineEnds(read.lines),
               "every line is written as its bytes and CR LF, nothing else");
    Lines again = ReadAll(out);
    FUZZ_CHECK(again.failure == 0, "what was written can be read");
    std::vector<std::string> comeBack = ComeBack(read.lines);
    FUZZ_CHECK(again.lines == comeBack, "lines written back and read again are the lines read");

    // Any bytes at all in a line are written unchanged.
    std::vector<std::string> arbitrary = ArbitraryLines(input);
    FUZZ_CHECK(WriteAll(out, arbitrary) == 0, "writing arbitrary lines succeeds");
    FUZZ_CHECK(ReadWholeFile(out, written) && written == WithLineEnds(arbitrary),
               "arbitrary lines are written byte for byte");
    return 0;
}
