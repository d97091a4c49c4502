// The journal's format and what a journal found means for its file: the
// pure part, the same on every host.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/portable/journal.h"

namespace {

const JournalRecord Record{2049, 131, "NAME=Old BBS\r\nNET=1\r\n", "NAME=New BBS tagged\r\nNET=1\r\n"};

TEST(Journal, TheChecksumIsTheCommonCrc32)
{
    EXPECT_EQ(JournalChecksum("123456789"), 0xCBF43926u);
    EXPECT_EQ(JournalChecksum(""), 0u);
}

TEST(Journal, AJournalReadsBackAsWritten)
{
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
    for (size_t length = 0; length < whole.size(); ++length) {
        JournalRecord read;
        EXPECT_FALSE(DecodeJournal(whole.substr(0, length), read)) << "cut at " << length;
    }
    for (size_t at = 0; at < whole.size(); ++at) {
        std::string changed = whole;
        changed[at] = static_cast<char>(changed[at] ^ 0x20);
        JournalRecord read;
        EXPECT_FALSE(DecodeJournal(changed, read)) << "changed at " << at;
    }
}

// A journal whose checksums all hold but whose parts do not account for
// its body, or whose header is not as written, is no journal either.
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
        {"another version", summed("velktag journal 2" + text.substr(17))},
    };
    JournalRecord control;
    ASSERT_TRUE(DecodeJournal(summed(text), control)) << "the journal summed again is still one";
    for (const Case& c : cases) {
        JournalRecord read;
        EXPECT_FALSE(DecodeJournal(c.bytes, read)) << c.what;
    }
}

TEST(Journal, TheVerdictFollowsWhatTheFileHolds)
{
    const std::string& old = Record.old;
    const std::string& fresh = Record.fresh;
    std::string newCutAtOldLength = fresh.substr(0, old.size());
    std::string oldThenNewTail = old + fresh.substr(old.size());
    std::string reservedNotWritten = old + std::string(fresh.size() - old.size(), '\0');
    std::string newOverTheFirstSector = fresh.substr(0, 8) + old.substr(8);
    // A block written out as zeros before its data, within the old length.
    std::string zeroedBlock = old.substr(0, 4) + std::string(8, '\0') + old.substr(12);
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
        {"a block zeroed within the old length", zeroedBlock, JournalVerdict::PutBack},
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
    EXPECT_EQ(JournalNameByIdentity(2049, 131), "2049-131.velktag-journal");
}

}  // namespace
