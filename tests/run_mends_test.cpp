// What a run cut in the middle of its write-back left, mended by the next
// run on either host: the states a cut leaves, made by hand (the crash
// test and the kills under Wine make every one), the real program run on
// them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/portable/journal.h"
#include "test_support.h"

namespace {

const std::string Beside = ".SCHEDULE.BBS.velktag-new";
const std::string Aside = ".SCHEDULE.BBS.velktag-old";
const std::string Journal = ".SCHEDULE.BBS.velktag-journal";
const std::string Failed53 = "\r\nAborting with error 53\r\n";

// The file a clean run on the day leaves of the schedule.
std::string TaggedOnTheDay()
{
    BbsDirectory bbs(Schedule);
    RunResult run = RunVelktagOn(Day, {"/Z1"}, bbs.env());
    if (!run.out.ends_with(Completed))
        throw std::runtime_error("the clean run failed: " + run.out + run.err);
    return ReadBytes(bbs.file());
}

TEST(RunMendsBothHosts, WhatACutRunLeftIsMendedAndSaid)
{
    const std::string tagged = TaggedOnTheDay();
    const std::string journal = EncodeJournal(JournalRecord{"", Schedule, tagged});
    const std::set<std::string> alone{"SCHEDULE.BBS"};
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // name and bytes, as the cut left them
        std::string out;       // how the next run ends
        std::string file;      // what SCHEDULE.BBS then holds
        std::string words;     // on standard error
        std::set<std::string> left;
    } cases[] = {
        {"in place, the new bytes cut at the old length",
         {{"SCHEDULE.BBS", tagged.substr(0, Schedule.size())}, {Journal, journal}}, Completed, tagged,
         "was cut in the middle of a write; its old content was put back from", alone},
        {"replaced, the new file made, the old one still at the name",
         {{"SCHEDULE.BBS", Schedule}, {Beside, tagged.substr(0, 20)}}, Completed, tagged,
         "removed ", alone},
        {"replaced, the new file at the name, the old one aside",
         {{"SCHEDULE.BBS", tagged}, {Aside, Schedule}}, "", tagged, "removed ", alone},
        {"replaced, cut between the renames: the name empty",
         {{Aside, Schedule}, {Beside, tagged}}, Completed, tagged,
         "was cut in the middle of its replace; its old file was put back from", alone},
        {"the old file aside, no new one, the name empty", {{Aside, Schedule}}, Failed53, "(none)",
         "stands beside a name that holds nothing; left alone", {Aside}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BbsDirectory bbs;
        for (const auto& [name, bytes] : c.files)
            WriteBytes(bbs.dir.path + "/" + name, bytes);
        RunResult run = RunVelktagOn(Day, {"/Z1"}, bbs.env());
        if (!c.out.empty()) {
            EXPECT_TRUE(run.out.ends_with(c.out)) << run.out << run.err;
        }
        EXPECT_EQ(Entries(bbs.dir.path).count("SCHEDULE.BBS") ? ReadBytes(bbs.file()) : "(none)", c.file);
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        EXPECT_EQ(Entries(bbs.dir.path), c.left);
    }
}

}  // namespace
