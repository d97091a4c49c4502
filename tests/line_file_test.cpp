/*
 * Checks how text files are read and written line by line over numbered channels, and which number
 * is raised when a channel or a name is misused. The tests put exact bytes into a file, run the
 * channel calls on it and compare the lines or bytes that come out. Open channels outlive the call
 * that opened them, so a test must leave none behind for the next one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <vector>

#include "host_fixture.h"
#include "runtime/errors.h"
#include "schedule/line_file.h"

namespace {

// Runs an operation and gives the number it raised, 0 when none.
int16_t RaisedBy(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const RaisedError& e) {
        // The error may have skipped a CloseChannel, so the channels are closed here. After a
        // success nothing is closed: a channel the operation left open stays open.
        CloseAllChannels();
        return e.errorNumber;
    }
    return 0;
}

std::vector<std::string> ReadAllLines(const std::string& path)
{
    std::vector<std::string> lines;
    // The end is tested before each read, as ReadLine at the end raises 62. An error skips
    // CloseChannel, so callers run this inside RaisedBy.
    OpenForReading(path, 1);
    while (!AtEndOfFile(1))
        lines.push_back(ReadLine(1));
    CloseChannel(1);
    return lines;
}

struct ReaderCase {
    const char* what;
    // Some rows hold NULs and are built with an explicit length, as a plain literal would end at
    // the first one.
    std::string bytes;
    std::vector<std::string> lines;
};

TEST(LineReader, ByteRules)
{
    const std::string lf = "\n", cr = "\r";
    // Many rows set a rule against the block size of 512: 510 bytes and CR LF fill a block
    // exactly, while after 511 bytes the CR ends the block and its LF starts the next. The 600
    // NULs after the 32766 bytes run over two block ends, at 32768 and 33280. A literal is split
    // after \x1A where a hex digit follows, or the escape would take it in.
    ReaderCase cases[] = {
        {"empty file", "", {}},
        {"Ctrl-Z first", "\x1A" "ABC\r\n", {}},
        {"no line end", "NET=123", {"NET=123"}},
        {"CR LF then Ctrl-Z", "A\r\n\x1A", {"A"}},
        {"Ctrl-Z inside a line", "AB\x1A" "CD\r\n", {"AB"}},
        {"LF alone never ends a line", "A\nB\n", {"A\nB\n"}},
        {"CR after a collected LF is collected", "A\n\rB\r\n", {"A\n\rB"}},
        {"CR CR LF", "A\r\r\n", {"A", ""}},
        {"CR alone ends a line", "A\rB", {"A", "B"}},
        {"NUL dropped", std::string("A\0B\r\n", 5), {"AB"}},
        {"trailing empty lines", "A\r\n\r\n\r\n", {"A", "", ""}},
        {"blanks, TAB and high bytes kept", "  \tX\xAE\xFF  \r\n", {"  \tX\xAE\xFF  "}},
        {"line across a block boundary", std::string(510, 'x') + "\r\nyz", {std::string(510, 'x'), "yz"}},
        {"CR at the end of a block", std::string(511, 'x') + "\r\nB", {std::string(511, 'x'), "B"}},
        {"line of 255", std::string(255, 'a') + "\r\n", {std::string(255, 'a')}},
        {"line of 256", std::string(256, 'a') + "\r\n", {std::string(256, 'a')}},
        {"longest line", std::string(32766, 'a'), {std::string(32766, 'a')}},
        // The rules hold where a block ends as well as inside one.
        {"LF ending a block, CR starting the next", std::string(511, 'x') + "\n\rB\r\n",
         {std::string(511, 'x') + "\n\rB"}},
        {"NUL ending a block", std::string(511, 'x') + std::string(1, '\0') + "y\r\n", {std::string(511, 'x') + "y"}},
        {"NUL after an LF: the CR ends the line", std::string("A\n\0\rB", 6), {"A\n", "B"}},
        {"NULs around a run", std::string("\0\0AB\0C\0\r\n", 9), {"ABC"}},
        {"Ctrl-Z starting a block", std::string(512, 'x') + "\x1A" "C\r\n", {std::string(512, 'x')}},
        {"CR as the last byte", "A\r", {"A"}},
        {"LF of a CR LF starting a block", std::string(511, 'x') + "\r\nB", {std::string(511, 'x'), "B"}},
        {"longest line and its NULs across blocks", std::string(32766, 'a') + std::string(600, '\0') + "\r\nB",
         {std::string(32766, 'a'), "B"}},
    };
    TempDir dir;
    std::string path = dir.path + "/LINES.TXT";
    for (const auto& c : cases) {
        WriteBytes(path, c.bytes);
        std::vector<std::string> lines;
        EXPECT_EQ(RaisedBy([&] { lines = ReadAllLines(path); }), 0) << c.what;
        EXPECT_EQ(lines, c.lines) << c.what;
    }
}

TEST(LineReader, ALineOver32766BytesIsRefused)
{
    const std::string longest(32766, 'a');
    // What counts is the bytes kept: a dropped NUL and the CR LF that ends a line do not count, an
    // LF inside the line does. In the last text the line B is read and the second line is refused.
    const std::string cases[] = {
        longest + "a",
        longest + "a\r\n",
        longest + std::string(1, '\0') + "a",  // the NUL dropped, the byte after it counted
        "B\r\n" + longest + "\n\r",            // the CR after an LF is collected
    };
    TempDir dir;
    std::string path = dir.path + "/LONG.TXT";
    for (const auto& bytes : cases) {
        WriteBytes(path, bytes);
        EXPECT_EQ(RaisedBy([&] { ReadAllLines(path); }), 5) << bytes.size() << " bytes";
    }
}

TEST(LineReader, ReadingPastTheEndIsRefused)
{
    TempDir dir;
    std::string path = dir.path + "/ONE.TXT";
    WriteBytes(path, "A\r\n");
    // The first read takes the only line with its CR LF. The second raises instead of giving an
    // empty line, which a caller could not tell from a real one.
    EXPECT_EQ(RaisedBy([&] {
                  OpenForReading(path, 1);
                  ReadLine(1);
                  ReadLine(1);
              }),
              62);
}

// /proc/self/mem has nothing at address 0: its read is a device failure.
TEST(LineReader, ADeviceFailureIsRaisedAsItsNumber)
{
    EXPECT_EQ(RaisedBy([] {
                  OpenForReading("/proc/self/mem", 1);
                  ReadLine(1);
              }),
              57);
}

TEST(LineWriter, EveryLineEndsWithCrLfAndNothingFollows)
{
    // With 510 bytes the CR LF ends a 512-byte block, with 511 it lies across two. A Ctrl-Z in a
    // line is written as it is, though the reader would stop there, and none is added at the end.
    struct Case {
        std::vector<std::string> lines;
        std::string bytes;
    } cases[] = {
        {{}, ""},
        {{""}, "\r\n"},
        {{"A", "", "B\x1A"}, "A\r\n\r\nB\x1A\r\n"},
        {{std::string(510, 'x')}, std::string(510, 'x') + "\r\n"},
        {{std::string(511, 'x')}, std::string(511, 'x') + "\r\n"},
        {{std::string(1200, 'x'), "end"}, std::string(1200, 'x') + "\r\nend\r\n"},
    };
    TempDir dir;
    std::string path = dir.path + "/OUT.TXT";
    for (const auto& c : cases) {
        // These 40 bytes are longer than the first three results, so any rest of them would show.
        // For the row without lines the open alone has to empty the file.
        WriteBytes(path, "old content that must go away entirely\r\n");
        EXPECT_EQ(RaisedBy([&] {
                      OpenForWriting(path, 2);
                      for (const auto& line : c.lines)
                          WriteLine(2, line);
                      CloseChannel(2);
                  }),
                  0);
        EXPECT_EQ(ReadBytes(path), c.bytes);
    }
}

TEST(LineWriter, WrittenLinesReadBackTheSame)
{
    TempDir dir;
    std::string path = dir.path + "/ROUND.TXT";
    // No line here holds a CR, NUL or Ctrl-Z, which need not come back from the reader.
    std::vector<std::string> lines = {"NAME=My BBS", "", std::string(700, 'q'), "\tTAB", "\xAE\xAF"};
    EXPECT_EQ(RaisedBy([&] {
                  OpenForWriting(path, 2);
                  for (const auto& line : lines)
                      WriteLine(2, line);
                  CloseChannel(2);
              }),
              0);
    std::vector<std::string> read;
    EXPECT_EQ(RaisedBy([&] { read = ReadAllLines(path); }), 0);
    EXPECT_EQ(read, lines);
}

TEST(LineWriter, AMissingFileIsCreated)
{
    TempDir dir;
    EXPECT_EQ(RaisedBy([&] {
                  OpenForWriting(dir.path + "/new.txt", 2);
                  WriteLine(2, "A");
                  CloseChannel(2);
              }),
              0);
    // The name asked for in lower case was made in its DOS form, in capitals.
    EXPECT_EQ(ReadBytes(dir.path + "/NEW.TXT"), "A\r\n");
}

TEST(Channels, MisuseIsRefusedWithItsNumber)
{
    TempDir dir;
    std::string file = dir.path + "/F.TXT";
    WriteBytes(file, "A\r\n");
    struct Case {
        const char* what;
        std::function<void()> operation;
        // 0 marks what is allowed: 255 is the highest channel, and closing one that is not open
        // does nothing. A channel open in the other mode gives 54, but reading a writing channel
        // gives 62, as at the end of a file.
        int16_t number;
    } cases[] = {
        {"empty name", [&] { OpenForReading("", 1); }, 52},
        {"channel 0", [&] { OpenForReading(file, 0); }, 52},
        {"channel 256", [&] { OpenForReading(file, 256); }, 52},
        {"channel 255", [&] { OpenForReading(file, 255); }, 0},
        {"channel in use", [&] { OpenForReading(file, 3); OpenForReading(file, 3); }, 55},
        {"same file for writing", [&] { OpenForReading(file, 1); OpenForWriting(file, 2); }, 55},
        {"read a channel not open", [&] { ReadLine(9); }, 52},
        {"test a channel not open", [&] { AtEndOfFile(9); }, 52},
        {"write a channel not open", [&] { WriteLine(9, "x"); }, 52},
        {"close a channel not open", [&] { CloseChannel(9); }, 0},
        {"read a writing channel", [&] { OpenForWriting(dir.path + "/W.TXT", 2); ReadLine(2); }, 62},
        {"test a writing channel", [&] { OpenForWriting(dir.path + "/W.TXT", 2); AtEndOfFile(2); }, 54},
        {"write a reading channel", [&] { OpenForReading(file, 1); WriteLine(1, "x"); }, 54},
        {"missing file", [&] { OpenForReading(dir.path + "/NONE.TXT", 1); }, 53},
        {"missing directory", [&] { OpenForReading(dir.path + "/NODIR/F.TXT", 1); }, 76},
        {"missing directory for writing", [&] { OpenForWriting(dir.path + "/NODIR/F.TXT", 2); }, 76},
        {"wildcard", [&] { OpenForReading(dir.path + "/F*.TXT", 1); }, 64},
        {"plus sign", [&] { OpenForReading(dir.path + "/F+.TXT", 1); }, 64},
        {"directory for writing", [&] { OpenForWriting(dir.path, 2); }, 75},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RaisedBy(c.operation), c.number) << c.what;
        // RaisedBy closes channels only after an error, so channel 255, opened with success, would
        // stay open into the next row.
        CloseAllChannels();
    }
}

TEST(Channels, AReadOnlyFileIsRefusedForWritingAndKept)
{
    TempDir dir;
    std::string file = dir.path + "/RO.TXT";
    WriteBytes(file, "keep\r\n");
    chmod(file.c_str(), 0444);
    // The refusal has to come before the file is emptied, or the comparison below fails.
    EXPECT_EQ(RaisedBy([&] { OpenForWriting(file, 2); }), 75);
    EXPECT_EQ(ReadBytes(file), "keep\r\n");
}

} // namespace
