// The journal's format and what a journal found means for its file: the
// pure part, the same on every host.
#include <gtest/gtest.h>

#include <string>

#include "host/journal.h"

namespace {

const JournalRecord Record{2049, 131, "NAME=Old BBS\r\nNET=1\r\n", "NAME=New BBS tagged\r\nNET=1\r\n"};

TEST(Journal, TheChecksumIsTheCommonCrc32)
{
    EXPECT_EQ(JournalChecksum("123456789"), 0xCBF43926u);
    EXPECT_EQ(JournalChecksum(""), 0u);
}

TEST(Journal, AJournalReadsBackAsWritten)
{
    for (const JournalRecord& record : {Record, JournalRecord{0, 0, "", ""}, JournalRecord{1, 2, std::string(70000, '\n'), "x"}}) {
        JournalRecord read;
        ASSERT_TRUE(DecodeJournal(EncodeJournal(record), read));
        EXPECT_EQ(read.device, record.device);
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

TEST(Journal, TheVerdictFollowsWhatTheFileHolds)
{
    const std::string& old = Record.old;
    const std::string& fresh = Record.fresh;
    std::string newCutAtOldLength = fresh.substr(0, old.size());
    std::string oldThenNewTail = old + fresh.substr(old.size());
    std::string reservedNotWritten = old + std::string(fresh.size() - old.size(), '\0');
    std::string newOverTheFirstSector = fresh.substr(0, 8) + old.substr(8);
    struct Case {
        const char* what;
        uint64_t device, fileNumber;
        std::string current;
        JournalVerdict verdict;
    } cases[] = {
        {"old", 2049, 131, old, JournalVerdict::Finished},
        {"new", 2049, 131, fresh, JournalVerdict::Finished},
        {"new cut at the old length", 2049, 131, newCutAtOldLength, JournalVerdict::PutBack},
        {"old, then the new tail", 2049, 131, oldThenNewTail, JournalVerdict::PutBack},
        {"the new length reserved", 2049, 131, reservedNotWritten, JournalVerdict::PutBack},
        {"the first bytes new", 2049, 131, newOverTheFirstSector, JournalVerdict::PutBack},
        {"empty", 2049, 131, "", JournalVerdict::PutBack},
        {"another file", 2049, 132, newCutAtOldLength, JournalVerdict::NotThisFile},
        {"another device", 2050, 131, old, JournalVerdict::NotThisFile},
        {"a line added since", 2049, 131, fresh + "X", JournalVerdict::NotThisFile},
        {"a byte of neither", 2049, 131, "Q" + old.substr(1), JournalVerdict::NotThisFile},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeJournal(Record, c.device, c.fileNumber, c.current), c.verdict) << c.what;
}

TEST(Journal, ItsNamesAreHiddenOrByIdentity)
{
    EXPECT_EQ(JournalNameBeside("SCHEDULE.BBS"), ".SCHEDULE.BBS.velktag-journal");
    EXPECT_EQ(JournalNameByIdentity(2049, 131), "2049-131.velktag-journal");
}

}  // namespace
