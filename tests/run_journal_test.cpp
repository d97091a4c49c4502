// The journal of an in-place write, found by the next run: the state a cut
// leaves is made by hand here (scripts/crash-test.py makes every one).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "host/portable/journal.h"
#include "test_support.h"

namespace {

const std::string Old = "NAME=My BBS\r\nNET=123\r\nNODE=45\r\nCITY=Raleigh\r\nAREA=919\r\n";
const std::string Day = "1991-03-15";
const std::string Completed = "Exiting successfully.\r\n";

struct Journaled : ::testing::Test {
    void SetUp() override
    {
        WriteBytes(bbs.file(), Old);
        // The tagged file, as a run on that day leaves it.
        TempDir other;
        WriteBytes(other.path + "/SCHEDULE.BBS", Old);
        RunVelktagOn(Day, {"/Z1"}, {"QXPATH=" + other.path});
        tagged = ReadBytes(other.path + "/SCHEDULE.BBS");
        ASSERT_NE(tagged, Old);
        struct stat info {};
        ASSERT_EQ(stat(bbs.file().c_str(), &info), 0);
        record = JournalRecord{"", Old, tagged};
    }
    RunResult Run() { return RunVelktagOn(Day, {"/Z1"}, {"QXPATH=" + bbs.dir.path, "HOME=" + home.path}); }
    std::string journal() const { return bbs.dir.path + "/.SCHEDULE.BBS.velktag-journal"; }

    BbsDirectory bbs;
    TempDir home;
    std::string tagged;
    JournalRecord record;
};

// The new bytes cut at the old length, as ext4 leaves a cut in-place write.
TEST_F(Journaled, ATornFileIsPutBackThenTagged)
{
    WriteBytes(bbs.file(), tagged.substr(0, Old.size()));
    WriteJournal(journal(), EncodeJournal(record));
    RunResult run = Run();
    EXPECT_TRUE(run.out.ends_with(Completed)) << run.out;
    EXPECT_NE(run.err.find("SCHEDULE.BBS was cut in the middle of a write; its old content was put back"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadBytes(bbs.file()), tagged);
    EXPECT_FALSE(Entries(bbs.dir.path).count(".SCHEDULE.BBS.velktag-journal"));
}

// Old or new whole: the journal is left over from a cut before the write or
// after its sync, and goes without a word.
TEST_F(Journaled, AWholeFileOnlyLosesTheLeftOverJournal)
{
    for (bool wasTagged : {false, true}) {
        SCOPED_TRACE(wasTagged ? "new" : "old");
        WriteBytes(bbs.file(), wasTagged ? tagged : Old);
        WriteJournal(journal(), EncodeJournal(record));
        RunResult run = Run();
        // A file already tagged gets its own word, none of the journal.
        EXPECT_EQ(run.err.find("journal"), std::string::npos) << run.err;
        EXPECT_EQ(ReadBytes(bbs.file()), tagged);
        EXPECT_FALSE(Entries(bbs.dir.path).count(".SCHEDULE.BBS.velktag-journal"));
    }
}

// A journal cut while it was written: the file was not touched yet.
TEST_F(Journaled, AnUnfinishedJournalIsRemoved)
{
    std::string whole = EncodeJournal(record);
    WriteJournal(journal(), whole.substr(0, whole.size() / 2));
    RunResult run = Run();
    EXPECT_NE(run.err.find("was never finished; removed"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.ends_with(Completed)) << run.out;
    EXPECT_EQ(ReadBytes(bbs.file()), tagged);
    EXPECT_FALSE(Entries(bbs.dir.path).count(".SCHEDULE.BBS.velktag-journal"));
}

// Another program changed the file since: the journal is not this file's
// and stays.
TEST_F(Journaled, AJournalThatDoesNotFitIsLeftAloneAndReported)
{
    std::string changed = Old + "EXTRA=1\r\n";
    WriteBytes(bbs.file(), changed);
    WriteJournal(journal(), EncodeJournal(record));
    std::string before = ReadBytes(journal());
    RunResult run = Run();
    EXPECT_NE(run.err.find("does not fit"), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(journal()), before);
}

// A file put back and then refused (its old content carries a tag) was
// still changed: the status says so, not "nothing written".
TEST_F(Journaled, AFilePutBackButNotTaggedIsNoRunThatWroteNothing)
{
    const std::string grown = tagged + "EXTRA=1\r\n";
    WriteBytes(bbs.file(), tagged + "EXTRA");
    WriteJournal(journal(), EncodeJournal(JournalRecord{"", tagged, grown}));
    RunResult run = RunVelktagOn(Day, {"/Z1"}, {"QXPATH=" + bbs.dir.path, "HOME=" + home.path, "VELKTAG_EXIT_STATUS=1"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("its old content was put back"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("already carries a tag"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("put back from its journal but not tagged, so the exit status is 2"), std::string::npos)
        << run.err;
    EXPECT_EQ(ReadBytes(bbs.file()), tagged);
}

// Another run writing the file holds its lock, and its journal is its own.
TEST_F(Journaled, AJournalOfAFileInUseIsLeftToItsWriter)
{
    std::string torn = tagged.substr(0, Old.size());
    WriteBytes(bbs.file(), torn);
    WriteJournal(journal(), EncodeJournal(record));
    std::string before = ReadBytes(journal());
    LockHolder writer(bbs.file(), F_WRLCK);
    Run();
    EXPECT_EQ(ReadBytes(bbs.file()), torn);
    EXPECT_EQ(ReadBytes(journal()), before);
}

// Another user's file in a directory that user may not write: the journal
// goes to that user's state directory, named by the file's identity, and
// a torn file is put back from there.
TEST_F(Journaled, WhereTheDirectoryCannotBeWrittenTheStateDirectoryKeepsIt)
{
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to run as another user";
    const uid_t user = 1600;
    ASSERT_EQ(chmod(bbs.dir.path.c_str(), 0755), 0);
    ASSERT_EQ(chown(bbs.file().c_str(), user, user), 0);
    TempDir state;
    ASSERT_EQ(chown(state.path.c_str(), user, user), 0);
    ASSERT_EQ(chmod(state.path.c_str(), 0755), 0);
    auto run = [&] {
        std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=1600", "--regid=1600", "--clear-groups"};
        std::vector<std::string> faked = AtNoonOf(Day);
        argv.insert(argv.end(), faked.begin(), faked.end());
        argv.insert(argv.end(), {VelktagBinary, "/Z1"});
        return RunProgram(argv, {"QXPATH=" + bbs.dir.path, "XDG_STATE_HOME=" + state.path, "TZ=UTC"});
    };

    RunResult clean = run();
    EXPECT_TRUE(clean.out.ends_with(Completed)) << clean.out << clean.err;
    EXPECT_EQ(ReadBytes(bbs.file()), tagged);
    EXPECT_EQ(Entries(state.path + "/velktag"), std::set<std::string>{}) << "made, used and emptied";

    std::string path = std::filesystem::canonical(bbs.file()).string();
    std::string journal = state.path + "/velktag/" + JournalNameInState(path);
    WriteBytes(bbs.file(), tagged.substr(0, Old.size()));
    WriteJournal(journal, EncodeJournal(JournalRecord{path, Old, tagged}));
    ASSERT_EQ(chown(journal.c_str(), user, user), 0);
    RunResult next = run();
    EXPECT_NE(next.err.find("its old content was put back"), std::string::npos) << next.err;
    EXPECT_EQ(ReadBytes(bbs.file()), tagged);
    EXPECT_EQ(Entries(state.path + "/velktag"), std::set<std::string>{});
}

// A journal in the state directory whose file is gone (its directory
// renamed, say) is never judged by a run of that file: every run that
// keeps its journal there says so, and leaves it. One of a file that is
// there is that file's runs' to judge, and is not said.
TEST_F(Journaled, AStateJournalOfAFileThatIsGoneIsReportedOnEachRun)
{
    const uid_t user = 1600;
    ASSERT_EQ(chmod(bbs.dir.path.c_str(), 0755), 0);
    ASSERT_EQ(chown(bbs.file().c_str(), user, user), 0);
    TempDir state, elsewhere;
    ASSERT_EQ(mkdir((state.path + "/velktag").c_str(), 0700), 0);
    ASSERT_EQ(chmod(elsewhere.path.c_str(), 0755), 0);
    const std::string gone = elsewhere.path + "/moved/SCHEDULE.BBS";
    const std::string there = std::filesystem::canonical(elsewhere.path).string() + "/SCHEDULE.BBS";
    WriteBytes(there, Old);
    std::string goneJournal = state.path + "/velktag/" + JournalNameInState(gone);
    std::string thereJournal = state.path + "/velktag/" + JournalNameInState(there);
    WriteJournal(goneJournal, EncodeJournal(JournalRecord{gone, Old, tagged}));
    WriteJournal(thereJournal, EncodeJournal(JournalRecord{there, Old, tagged}));
    for (const std::string& path : {state.path, state.path + "/velktag", goneJournal, thereJournal})
        ASSERT_EQ(chown(path.c_str(), user, user), 0);
    const std::string words = "the journal " + goneJournal + " is of " + gone + ", which is not there any more";
    for (int night = 0; night < 2; ++night) {
        WriteBytes(bbs.file(), Old);
        std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=1600", "--regid=1600", "--clear-groups"};
        std::vector<std::string> faked = AtNoonOf(Day);
        argv.insert(argv.end(), faked.begin(), faked.end());
        argv.insert(argv.end(), {VelktagBinary, "/Z1"});
        RunResult run = RunProgram(argv, {"QXPATH=" + bbs.dir.path, "XDG_STATE_HOME=" + state.path, "TZ=UTC"});
        EXPECT_TRUE(run.out.ends_with(Completed)) << run.out << run.err;
        EXPECT_NE(run.err.find(words), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(thereJournal), std::string::npos) << run.err;
        EXPECT_EQ(ReadBytes(bbs.file()), tagged);
        EXPECT_EQ(Entries(state.path + "/velktag"),
                  (std::set<std::string>{JournalNameInState(gone), JournalNameInState(there)}));
    }
}

}  // namespace

namespace {

// A symbolic link at the journal's name, to a journal that makes the file
// look torn: on both hosts it is never followed (Windows under Wine sees
// the link as a plain file: the final path tells), never put back, and said
// for what it is. A hard link sends the write in place, which the link
// then stands in the way of.
TEST(JournalBothHosts, ALinkAtTheJournalsNameIsNeverFollowed)
{
    BbsDirectory bbs;
    TempDir elsewhere;
    const std::string payload = "NET=111\r\nNODE=222\r\nNAME=PWNED\r\nCITY=Evil\r\nAREA=333\r\n";
    std::string forged = elsewhere.path + "/FORGED";
    WriteJournal(forged, EncodeJournal(JournalRecord{"", payload, Old + "X"}));
    WriteBytes(bbs.file(), Old);
    ASSERT_EQ(link(bbs.file().c_str(), (bbs.dir.path + "/OTHER.BBS").c_str()), 0);
    std::string journal = bbs.dir.path + "/.SCHEDULE.BBS.velktag-journal";
    ASSERT_EQ(symlink(forged.c_str(), journal.c_str()), 0);
    RunResult run = RunVelktagOn(Day, {"/Z1"}, bbs.env());
    EXPECT_EQ(ReadBytes(bbs.file()), Old) << run.err;
    EXPECT_EQ(run.err.find("cut in the middle"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(", which no run of velktag makes"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("still in the way"), std::string::npos) << run.err;
    struct stat info {};
    ASSERT_EQ(lstat(journal.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "left as it was";
}

}  // namespace
