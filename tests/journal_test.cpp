// The journal's format and what a journal found means for its file: the
// pure part, the same on every host.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/portable/journal.h"

namespace {

std::string Crc(const std::string& bytes)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", JournalChecksum(bytes));
    return text;
}

const JournalRecord Record{"/srv/bbs/SCHEDULE.BBS", "NAME=Old BBS\r\nNET=1\r\n", "NAME=New BBS tagged\r\nNET=1\r\n"};

TEST(Journal, TheChecksumIsTheCommonCrc32)
{
    // The standard check value of CRC-32, the checksum of these nine digits.
    EXPECT_EQ(JournalChecksum("123456789"), 0xCBF43926u);
    EXPECT_EQ(JournalChecksum(""), 0u);
}

TEST(Journal, AJournalReadsBackAsWritten)
{
    const JournalRecord records[] = {Record, {"", "", ""}, {"C:\\BBS\n\n", std::string(70000, '\n'), "x"}};
    for (const JournalRecord& record : records) {
        JournalRecord read;
        ASSERT_EQ(DecodeJournal(EncodeJournal(record), read), JournalRead::Whole);
        EXPECT_EQ(read.path, record.path);
        EXPECT_EQ(read.old, record.old);
        EXPECT_EQ(read.fresh, record.fresh);
    }
}

// A journal cut anywhere, or with any one byte changed, is unfinished:
// its write never began.
TEST(Journal, ACutOrChangedJournalIsUnfinished)
{
    std::string whole = EncodeJournal(Record);
    for (size_t length = 0; length < whole.size(); ++length) {
        JournalRecord read;
        EXPECT_EQ(DecodeJournal(whole.substr(0, length), read), JournalRead::Unfinished) << "cut at " << length;
    }
    for (size_t at = 0; at < whole.size(); ++at) {
        std::string changed = whole;
        changed[at] = static_cast<char>(changed[at] ^ 0x20);
        JournalRecord read;
        EXPECT_EQ(DecodeJournal(changed, read), JournalRead::Unfinished) << "changed at " << at;
    }
}

// The format the program wrote before, with the file's numbers: still read.
TEST(Journal, AJournalOfTheFirstFormatIsRead)
{
    std::string text = "velktag journal 1\nvolume 2049\nfile 131\nold 3 " + Crc("old") + "\nnew 4 " + Crc("new!") +
                       "\n\noldnew!";
    JournalRecord read;
    ASSERT_EQ(DecodeJournal(text + "sum " + Crc(text) + "\n", read), JournalRead::Whole);
    EXPECT_EQ(read.path, "");
    EXPECT_EQ(read.old, "old");
    EXPECT_EQ(read.fresh, "new!");
}

// A journal whose checksums all hold but whose parts do not account for
// its body, or whose header is not as written, is whole but of no format
// this program knows: judged by none of its rules.
TEST(Journal, AWellSummedJournalOfAnotherShapeIsRefused)
{
    std::string whole = EncodeJournal(Record);
    std::string text = whole.substr(0, whole.size() - 13);
    auto summed = [](std::string body) {
        char sum[16];
        std::snprintf(sum, sizeof sum, "sum %08x\n", JournalChecksum(body));
        return body + sum;
    };
    size_t body = text.find("\n\n") + 2;
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"bytes after its parts", summed(text + "left over")},
        {"a body short of its parts", summed(text.substr(0, text.size() - 1))},
        {"a header line more", summed(text.substr(0, body - 1) + "extra 1\n\n" + text.substr(body))},
        {"no line between header and body", summed(text.substr(0, body - 1) + text.substr(body))},
        {"a file number that is no number", summed("velktag journal 1\nvolume 2049\nfile 13x\n" +
                                                   text.substr(text.find("old ")))},
        {"no path", summed("velktag journal 2\n" + text.substr(text.find("old ")))},
        {"another version", summed("velktag journal 3" + text.substr(17))},
    };
    JournalRecord control;
    ASSERT_EQ(DecodeJournal(summed(text), control), JournalRead::Whole) << "the journal summed again is still one";
    for (const Case& c : cases) {
        JournalRecord read;
        EXPECT_EQ(DecodeJournal(c.bytes, read), JournalRead::OtherVersion) << c.what;
    }
}

// Only what a cut in the middle of this write leaves is put back: a length
// between the two, each byte old or new, zeros only where the longer
// content's space was taken and not yet written.
TEST(Journal, OnlyTheWritesOwnCutStateIsPutBack)
{
    const std::string& old = Record.old;
    const std::string& fresh = Record.fresh;
    const JournalRecord shrinking{"", fresh, old};
    struct Case {
        const char* what;
        const JournalRecord& record;
        std::string current;
        JournalVerdict verdict;
    } cases[] = {
        {"old", Record, old, JournalVerdict::Finished},
        {"new", Record, fresh, JournalVerdict::Finished},
        {"new cut at the old length", Record, fresh.substr(0, old.size()), JournalVerdict::PutBack},
        {"old, then the new tail", Record, old + fresh.substr(old.size()), JournalVerdict::PutBack},
        {"the new length reserved", Record, old + std::string(fresh.size() - old.size(), '\0'),
         JournalVerdict::PutBack},
        {"the first bytes new", Record, fresh.substr(0, 8) + old.substr(8), JournalVerdict::PutBack},
        {"new, not yet cut", shrinking, old + fresh.substr(old.size()), JournalVerdict::PutBack},
        {"cut, the new bytes not yet there", shrinking, fresh.substr(0, old.size()), JournalVerdict::PutBack},
        // The operator's copies put there since: never rolled back.
        {"empty", Record, "", JournalVerdict::NotThisWrite},
        {"the old less its last line", Record, old.substr(0, old.find("NET=")), JournalVerdict::NotThisWrite},
        {"shorter than both by a byte", Record, old.substr(0, old.size() - 1), JournalVerdict::NotThisWrite},
        {"shrinking, shorter than the new", shrinking, old.substr(0, old.size() - 1), JournalVerdict::NotThisWrite},
        {"one line edited", Record, "NAME=Old BBS\r\nNET=2\r\n", JournalVerdict::NotThisWrite},
        {"zeros within the old length", Record, old.substr(0, 4) + std::string(8, '\0') + old.substr(12),
         JournalVerdict::NotThisWrite},
        {"a line added since", Record, fresh + "X", JournalVerdict::NotThisWrite},
        {"a byte of neither", Record, std::string(1, 'Q').append(old, 1), JournalVerdict::NotThisWrite},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeJournal(c.record, c.current), c.verdict) << c.what;
}

TEST(Journal, ItsNamesAreHiddenOrByPath)
{
    EXPECT_EQ(JournalNameBeside("SCHEDULE.BBS"), ".SCHEDULE.BBS.velktag-journal");
    std::string inState = JournalNameInState("/srv/bbs/SCHEDULE.BBS");
    EXPECT_TRUE(inState.starts_with("SCHEDULE.BBS-")) << inState;
    EXPECT_TRUE(inState.ends_with(".velktag-journal")) << inState;
    EXPECT_NE(inState, JournalNameInState("/srv/bbs2/SCHEDULE.BBS")) << "another path, another name";
    EXPECT_EQ(JournalNameInState("C:\\BBS\\.x y").substr(0, 5), "_x_y-") << "hidden and odd letters made plain";
}

}  // namespace
