// The journal's format and what a journal found means for its file: the
// pure part, the same on every host.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/portable/journal.h"

namespace {

// Checks the journal code on strings alone, with no file touched: records are encoded and decoded
// back, damaged encodings must be refused, and a record is judged against the bytes a file holds
// now. The tests share Record, whose old text is 21 bytes and whose fresh text is 28.
const JournalRecord Record{2049, 131, "NAME=Old BBS\r\nNET=1\r\n", "NAME=New BBS tagged\r\nNET=1\r\n"};

TEST(Journal, TheChecksumIsTheCommonCrc32)
{
    // The standard check value of CRC-32, the checksum of these nine digits.
    EXPECT_EQ(JournalChecksum("123456789"), 0xCBF43926u);
    EXPECT_EQ(JournalChecksum(""), 0u);
}

TEST(Journal, AJournalReadsBackAsWritten)
{
    // 70000 line feeds exceed what a 16-bit length can count, and would upset a format split at
    // line ends.
    const JournalRecord records[] = {Record, {0, 0, "", ""}, {UINT64_MAX, 2, std::string(70000, '\n'), "x"}};
    for (const JournalRecord& record : records) {
        JournalRecord read;
        ASSERT_TRUE(DecodeJournal(EncodeJournal(record), read));
        EXPECT_EQ(read.volume, record.volume);
        EXPECT_EQ(read.fileNumber, record.fileNumber);
        EXPECT_EQ(read.old, record.old);
        EXPECT_EQ(read.fresh, record.fresh);
    }
}

// A journal cut anywhere, or with any one byte changed, is no journal.
TEST(Journal, ACutOrChangedJournalIsRefused)
{
    std::string whole = EncodeJournal(Record);
    // Runs from the empty string to one byte short of the whole.
    for (size_t length = 0; length < whole.size(); ++length) {
        JournalRecord read;
        EXPECT_FALSE(DecodeJournal(whole.substr(0, length), read)) << "cut at " << length;
    }
    for (size_t at = 0; at < whole.size(); ++at) {
        std::string changed = whole;
        // Flipping one bit makes the byte differ whatever it held.
        changed[at] = static_cast<char>(changed[at] ^ 0x20);
        JournalRecord read;
        EXPECT_FALSE(DecodeJournal(changed, read)) << "changed at " << at;
    }
}

TEST(Journal, TheVerdictFollowsWhatTheFileHolds)
{
    const std::string& old = Record.old;
    const std::string& fresh = Record.fresh;
    std::string newCutAtOldLength = fresh.substr(0, old.size());
    // fresh must stay the longer text: otherwise this substr could throw and the count of zeros
    // below would wrap.
    std::string oldThenNewTail = old + fresh.substr(old.size());
    std::string reservedNotWritten = old + std::string(fresh.size() - old.size(), '\0');
    // NAME=New replaces NAME=Old; the other 13 bytes stay old.
    std::string newOverTheFirstSector = fresh.substr(0, 8) + old.substr(8);
    // Either text complete means finished, and a partial write is put back. A 29th byte, or Q
    // where both texts have N, cannot come from this write.
    struct Case {
        const char* what;
        std::string current;
        JournalVerdict verdict;
    } cases[] = {
        {"old", old, JournalVerdict::Finished},
        {"new", fresh, JournalVerdict::Finished},
        {"new cut at the old length", newCutAtOldLength, JournalVerdict::PutBack},
        {"old, then the new tail", oldThenNewTail, JournalVerdict::PutBack},
        {"the new length reserved", reservedNotWritten, JournalVerdict::PutBack},
        {"the first bytes new", newOverTheFirstSector, JournalVerdict::PutBack},
        {"empty", "", JournalVerdict::PutBack},
        {"a line added since", fresh + "X", JournalVerdict::NotThisFile},
        {"a byte of neither", std::string(1, 'Q').append(old, 1), JournalVerdict::NotThisFile},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeJournal(Record, c.current), c.verdict) << c.what;
}

TEST(Journal, ItsNamesAreHiddenOrByIdentity)
{
    EXPECT_EQ(JournalNameBeside("SCHEDULE.BBS"), ".SCHEDULE.BBS.velktag-journal");
    // Volume first, then file number.
    EXPECT_EQ(JournalNameByIdentity(2049, 131), "2049-131.velktag-journal");
}

}  // namespace
