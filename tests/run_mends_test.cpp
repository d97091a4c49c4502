// What a run cut in the middle of its write-back left, mended by the next
// run on either host: the states a cut leaves, made by hand (the crash
// test and the kills under Wine make every one), the real program run on
// them.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/portable/journal.h"
#include "test_account.h"
#include "test_support.h"

namespace {

const std::string Beside = ".SCHEDULE.BBS.velktag-new";
const std::string Aside = ".SCHEDULE.BBS.velktag-old";
const std::string Journal = ".SCHEDULE.BBS.velktag-journal";
const std::string LowerBeside = ".schedule.bbs.velktag-new";
const std::string LowerAside = ".schedule.bbs.velktag-old";
const std::string Failed53 = "\r\nAborting with error 53\r\n";

// A UNIX socket bound at path, its descriptor closed: the name stays.
bool BindSocketAt(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    path.copy(address.sun_path, path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return bound;
}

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
        // Where the host holds both spellings, another's is no left-over.
        {"a file of another spelling beside", {{"SCHEDULE.BBS", Schedule}, {LowerBeside, "mine\n"}}, Completed,
         tagged, "", {"SCHEDULE.BBS", LowerBeside}},
        {"cut between the renames, an old file of another spelling beside",
         {{Aside, Schedule}, {LowerAside, "mine\r\n"}, {Beside, tagged}}, Completed, tagged,
         "its old file was put back from", {"SCHEDULE.BBS", LowerAside}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BbsDirectory bbs;
        for (const auto& [name, bytes] : c.files)
            (name == Journal ? WriteJournal : WriteBytes)(bbs.dir.path + "/" + name, bytes);
        RunResult run = RunVelktagOn(Day, {"/Z1"}, bbs.env());
        if (!c.out.empty()) {
            EXPECT_TRUE(run.out.ends_with(c.out)) << run.out << run.err;
        }
        EXPECT_EQ(Entries(bbs.dir.path).count("SCHEDULE.BBS") ? ReadBytes(bbs.file()) : "(none)", c.file);
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        // Each is a run's, or no left-over at all: none is said to be another's.
        EXPECT_EQ(run.err.find("is no left-over"), std::string::npos) << run.err;
        EXPECT_EQ(Entries(bbs.dir.path), c.left);
        for (const auto& [name, bytes] : c.files)
            if (c.left.count(name) && name != "SCHEDULE.BBS") {
                EXPECT_EQ(ReadBytes(bbs.dir.path + "/" + name), bytes) << name;
            }
    }
}

// What another program or user put at a name of velktag's is never taken
// for a cut run's left-over: a link (Wine opens a Linux link's target, so
// only the final path tells), a directory, a file with a second link.
// It is left alone, and said once; the file a link leads to stays as it
// was. A link or a second link at the journal's name is never read or removed.
TEST(RunMendsBothHosts, WhatIsNoCutRunsOwnIsLeftAloneAndSaid)
{
    const std::string tagged = TaggedOnTheDay();
    const std::string notRuns = "is no left-over of a run";
    const std::string precious = "PRECIOUS\n";
    const std::string notAJournal = "which no run of velktag makes";
    enum class Plant { Link, Directory, HardLink, LinkOfTheFile, Socket };
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::string name;  // what is planted there
        Plant plant;
        std::string out, file, words;
        std::set<std::string> left;
    } cases[] = {
        {"a link as the new file", {{"SCHEDULE.BBS", Schedule}}, Beside, Plant::Link, Completed, tagged, notRuns,
         {"SCHEDULE.BBS", Beside}},
        {"a link as the old file", {{"SCHEDULE.BBS", Schedule}}, Aside, Plant::Link, Completed, tagged, notRuns,
         {"SCHEDULE.BBS", Aside}},
        {"a second link of another file as the new file", {{"SCHEDULE.BBS", Schedule}}, Beside, Plant::HardLink,
         Completed, tagged, notRuns, {"SCHEDULE.BBS", Beside}},
        {"a second link of the file itself as the new file", {{"SCHEDULE.BBS", Schedule}}, Beside,
         Plant::LinkOfTheFile, Completed, tagged, notRuns, {"SCHEDULE.BBS", Beside}},
        {"the name empty, the old file aside, a link as the new file", {{Aside, Schedule}}, Beside, Plant::Link,
         Completed, tagged, notRuns, {"SCHEDULE.BBS", Beside}},
        {"the name empty, a link as the old file, a new file", {{Beside, tagged}}, Aside, Plant::Link, Failed53,
         "(none)", notRuns, {Aside, Beside}},
        {"the name empty, a directory as the old file, a new file", {{Beside, tagged}}, Aside, Plant::Directory,
         Failed53, "(none)", notRuns, {Aside, Beside}},
        {"the name empty, a link alone as the new file", {}, Beside, Plant::Link, Failed53, "(none)", notRuns,
         {Beside}},
        {"a socket as the new file", {{"SCHEDULE.BBS", Schedule}}, Beside, Plant::Socket, Completed, tagged,
         notRuns, {"SCHEDULE.BBS", Beside}},
        // How the run goes on past it is the journal's rule on each host.
        {"a link as the journal", {{"SCHEDULE.BBS", Schedule}}, Journal, Plant::Link, "", "", notAJournal,
         {"SCHEDULE.BBS", Journal}},
        {"a second link of another file as the journal", {{"SCHEDULE.BBS", Schedule}}, Journal, Plant::HardLink,
         "", "", notAJournal, {"SCHEDULE.BBS", Journal}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BbsDirectory bbs;
        TempDir elsewhere;
        const std::string other = elsewhere.path + "/precious", planted = bbs.dir.path + "/" + c.name;
        WriteBytes(other, precious);
        for (const auto& [name, bytes] : c.files)
            WriteBytes(bbs.dir.path + "/" + name, bytes);
        bool made = c.plant == Plant::Link        ? symlink(other.c_str(), planted.c_str()) == 0
                    : c.plant == Plant::Directory ? mkdir(planted.c_str(), 0755) == 0
                    : c.plant == Plant::HardLink  ? link(other.c_str(), planted.c_str()) == 0
                    : c.plant == Plant::Socket    ? BindSocketAt(planted)
                                                  : link(bbs.file().c_str(), planted.c_str()) == 0;
        ASSERT_TRUE(made);
        RunResult run = RunVelktagOn(Day, {"/Z1"}, bbs.env());
        EXPECT_TRUE(run.out.ends_with(c.out)) << run.out << run.err;
        if (!c.file.empty()) {
            EXPECT_EQ(Entries(bbs.dir.path).count("SCHEDULE.BBS") ? ReadBytes(bbs.file()) : "(none)", c.file);
        }
        // Said once, and never advised to be taken for the file.
        size_t said = run.err.find(c.words);
        EXPECT_NE(said, std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(c.words, said + 1), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("rename it to"), std::string::npos) << run.err;
        EXPECT_EQ(Entries(bbs.dir.path), c.left);
        EXPECT_EQ(Entries(elsewhere.path), std::set<std::string>{"precious"});
        EXPECT_EQ(ReadBytes(other), precious);
    }
}

// A new file alone where the name holds nothing is a making of the file
// cut short only where a master is set to make it again; otherwise it is
// all there is of the file, and left.
TEST(RunMendsBothHosts, ANewFileAloneIsRemovedOnlyWhereAMasterMakesTheFile)
{
    const std::string tagged = TaggedOnTheDay();
    for (bool master : {false, true}) {
        SCOPED_TRACE(master ? "with a master" : "without a master");
        BbsDirectory bbs;
        WriteBytes(bbs.dir.path + "/" + Beside, "only copy\r\n");
        std::vector<std::string> env = bbs.env();
        if (master) {
            WriteBytes(bbs.dir.path + "/SCHEDULE.MST", Schedule);
            env.push_back("VELKTAG_MASTER=SCHEDULE.MST");
        }
        RunResult run = RunVelktagOn(Day, {"/Z1"}, env);
        std::set<std::string> left = master ? std::set<std::string>{"SCHEDULE.BBS", "SCHEDULE.MST"}
                                            : std::set<std::string>{Beside};
        EXPECT_EQ(Entries(bbs.dir.path), left);
        if (master) {
            EXPECT_TRUE(run.out.ends_with(Completed)) << run.out << run.err;
            EXPECT_EQ(ReadBytes(bbs.file()), tagged);
            EXPECT_NE(run.err.find("removed "), std::string::npos) << run.err;
        } else {
            EXPECT_TRUE(run.out.ends_with(Failed53)) << run.out << run.err;
            EXPECT_EQ(ReadBytes(bbs.dir.path + "/" + Beside), "only copy\r\n");
            EXPECT_NE(run.err.find("is all there is of it"), std::string::npos) << run.err;
        }
    }
}

// What only Linux can make: a new file of another owner than the file's,
// the old file aside held by a live process, and a new file a root run
// left in root's directory, which the BBS account's runs cannot remove:
// each left, and said at every run.
TEST(RunMends, WhatIsNoGoneRunsOwnIsLeftAndSaid)
{
    TestAccount bbsUser("vtlo");
    ASSERT_TRUE(bbsUser.made);
    const std::string tagged = TaggedOnTheDay();
    {
        SCOPED_TRACE("a new file of another owner");
        BbsDirectory bbs(Schedule);
        WriteBytes(bbs.dir.path + "/" + Beside, "theirs\n");
        Chown(bbs.dir.path + "/" + Beside, bbsUser.uid, bbsUser.gid);
        RunResult run = RunVelktagOn(Day, {"/Z1"}, bbs.env());
        EXPECT_TRUE(run.out.ends_with(Completed)) << run.out << run.err;
        EXPECT_EQ(ReadBytes(bbs.dir.path + "/" + Beside), "theirs\n");
        EXPECT_NE(run.err.find("is no left-over of a run"), std::string::npos) << run.err;
    }
    {
        SCOPED_TRACE("the name empty, the old file aside held by a live process");
        BbsDirectory bbs;
        WriteBytes(bbs.dir.path + "/" + Aside, Schedule);
        WriteBytes(bbs.dir.path + "/" + Beside, tagged);
        LockHolder holder(bbs.dir.path + "/" + Aside, F_WRLCK);
        RunResult run = RunVelktagOn(Day, {"/Z1"}, bbs.env());
        EXPECT_TRUE(run.out.ends_with(Failed53)) << run.out << run.err;
        EXPECT_EQ(Entries(bbs.dir.path), (std::set<std::string>{Aside, Beside}));
        EXPECT_NE(run.err.find(Aside + ", beside "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("is held by a program still running"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("left by a run cut"), std::string::npos) << run.err;
    }
    {
        SCOPED_TRACE("a new file a root run left where the BBS account may not remove it");
        BbsDirectory bbs(Schedule);
        chmod(bbs.dir.path.c_str(), 0755);
        Chown(bbs.file(), bbsUser.uid, bbsUser.gid);
        WriteBytes(bbs.dir.path + "/" + Beside, tagged.substr(0, 20));
        Chown(bbs.dir.path + "/" + Beside, bbsUser.uid, bbsUser.gid);
        chmod(bbs.file().c_str(), 0660);
        chmod((bbs.dir.path + "/" + Beside).c_str(), 0660);
        std::string user = std::to_string(bbsUser.uid), group = std::to_string(bbsUser.gid);
        for (int run = 0; run < 2; ++run) {
            std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=" + user, "--regid=" + group,
                                          "--clear-groups"};
            std::vector<std::string> faked = AtNoonOf(Day);
            argv.insert(argv.end(), faked.begin(), faked.end());
            argv.insert(argv.end(), {VelktagBinary, "/Z1"});
            std::vector<std::string> env = bbs.env();
            env.insert(env.end(), {"TZ=UTC", "HOME=/nonexistent"});
            RunResult result = RunProgram(argv, env);
            EXPECT_NE(result.err.find("could not be removed by this run (Permission denied)"), std::string::npos)
                << run << ": " << result.err;
            EXPECT_EQ(Entries(bbs.dir.path).count(Beside), 1u);
            EXPECT_EQ(ReadBytes(bbs.dir.path + "/" + Beside), tagged.substr(0, 20));
        }
    }
}

}  // namespace
