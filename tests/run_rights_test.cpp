// Whose rights root's run uses for an unprivileged account, as from cron:
// from the first directory on the way that the account can change, the
// account's id and its own groups, links followed by their text, no magic
// link of /proc. Every attack the account can make is a row, through the
// real program, with a real account (and a group of its own besides):
// nothing the account could not read or write is read, shown or changed.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/portable/journal.h"
#include "paused_run.h"
#include "test_account.h"
#include "test_support.h"

namespace {

// The settings of root's own files: were one read, the report would show
// its city.
const std::string Secret = "NAME=Root Only\r\nNET=999\r\nNODE=99\r\nCITY=Secretville\r\nAREA=777\r\n";
const std::string Refused = "\r\nAborting with error 75\r\n";
const std::string JournalName = ".SCHEDULE.BBS.velktag-journal";

const TestGroup& OtherGroup()
{
    static TestGroup group("velkrg");
    return group;
}

// The BBS account, a member of OtherGroup besides its own group.
const TestAccount& Account()
{
    static TestAccount account("velkrt", {OtherGroup().name});
    return account;
}

void AccountLink(const std::string& target, const std::string& path)
{
    LinkOf(Account().uid, Account().gid, target, path);
}

void AccountFile(const std::string& path, const std::string& bytes)
{
    WriteBytes(path, bytes);
    Chown(path, Account().uid, Account().gid);
}

void RootFile(const std::string& path, const std::string& bytes, mode_t mode)
{
    WriteBytes(path, bytes);
    chmod(path.c_str(), mode);
}

gid_t GroupNamed(const char* name)
{
    const group* entry = getgrnam(name);
    if (entry == nullptr)
        throw std::runtime_error(std::string("no group ") + name);
    return entry->gr_gid;
}

// One case's tree, in a directory of root's that all may enter:
//   home/            the account's (0755)
//     BBS/           the account's with group root, as "mkdir && chown bbs" leaves it
//       SCHEDULE.BBS the account's
//   vault/           root's, 0750: its group may enter
//     ROOT.BBS       root's, 0660, with settings
//   closed/          root's, 0700
//     SCHEDULE.BBS   root's, with settings
//   logs/            root's, 0700
//     velktag.log    root's, where root's cron appends the report
struct Tree {
    Tree()
    {
        chmod(top.path.c_str(), 0755);
        for (const std::string& directory : {home, bbs, vault, closed, logs})
            mkdir(directory.c_str(), 0755);
        Chown(home, Account().uid, Account().gid);
        Chown(bbs, Account().uid, 0);
        AccountFile(file(), Schedule);
        chmod(vault.c_str(), 0750);
        RootFile(vault + "/ROOT.BBS", Secret, 0660);
        chmod(closed.c_str(), 0700);
        RootFile(closed + "/SCHEDULE.BBS", Secret, 0644);
        chmod(logs.c_str(), 0700);
        RootFile(log(), Secret, 0644);
    }
    std::string file() const { return bbs + "/SCHEDULE.BBS"; }
    std::string log() const { return logs + "/velktag.log"; }
    std::vector<std::string> env() const { return {"QXPATH=" + bbs, "ASAN_OPTIONS=detect_leaks=0"}; }
    TempDir top;
    std::string home = top.path + "/home";
    std::string bbs = home + "/BBS";
    std::string vault = top.path + "/vault";
    std::string closed = top.path + "/closed";
    std::string logs = top.path + "/logs";
};

// The account puts a link of its own at SCHEDULE.BBS.
void LinkTheFileTo(const Tree& tree, const std::string& target)
{
    unlink(tree.file().c_str());
    AccountLink(target, tree.file());
}

// The account puts a link to root's closed directory in place of BBS.
void ReplaceTheDirectory(const Tree& tree)
{
    if (rename(tree.bbs.c_str(), (tree.home + "/OLD").c_str()) != 0)
        throw std::runtime_error("rename " + tree.bbs);
    AccountLink(tree.closed, tree.bbs);
}

// A journal of the account's making beside SCHEDULE.BBS: its old bytes a
// payload, its new ones such that an empty file counts as torn.
void CraftJournal(const Tree& tree)
{
    std::string payload = "root::0:0:owned:/root:/bin/sh\n";
    AccountFile(tree.bbs + "/" + JournalName, EncodeJournal(JournalRecord{0, 0, payload, Schedule + Schedule}));
}

// The number, as strace counts openat calls, of the run's open of the
// account's home on its way: where a stop lets the account act mid-walk.
int OpenOfTheHome(const Tree& tree)
{
    TempDir scratch;
    std::string log = scratch.path + "/trace";
    std::string content = ReadBytes(tree.file());
    RunProgram({"/usr/bin/strace", "-qq", "-o", log, "-e", "trace=openat", VelktagBinary, "/Z1"}, tree.env());
    AccountFile(tree.file(), content);
    std::istringstream lines(ReadBytes(log));
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("openat(", 0) != 0)
            continue;
        ++count;
        if (line.find("\"home\", O_RDONLY|O_NOCTTY|O_NOFOLLOW|O_CLOEXEC|O_PATH") != std::string::npos)
            return count;
    }
    return 0;
}

class RunRights : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root, as from cron";
        ASSERT_TRUE(OtherGroup().made && Account().made) << "the test account could not be made";
    }
};

enum class Moment { BeforeTheRun, InTheWalk };

struct Attack {
    const char* what;
    std::function<void(const Tree&)> act;  // what the account does
    Moment when;
    std::function<std::string(const Tree&)> victim;  // the file it is after
    bool reportIntoLog;                               // the run's output appended to root's log
    std::set<std::string> left;                       // what BBS lists after
};

// Each attack ends with 75 and the victim's bytes as they were (root's log
// with the report appended), nothing of it shown, nothing else left.
TEST_F(RunRights, AnAttackOfTheAccountReachesNothingItCouldNotReach)
{
    auto rootOnly = [](const Tree& tree) { return tree.vault + "/ROOT.BBS"; };
    auto closedFile = [](const Tree& tree) { return tree.closed + "/SCHEDULE.BBS"; };
    const Attack attacks[] = {
        {"the directory's group is root: a link to a root:root 0660 file in a 0750 root directory",
         [&](const Tree& tree) { LinkTheFileTo(tree, rootOnly(tree)); }, Moment::BeforeTheRun, rootOnly, false,
         {"SCHEDULE.BBS"}},
        {"the directory's group is shadow: a link to /etc/shadow",
         [](const Tree& tree) {
             Chown(tree.bbs, Account().uid, GroupNamed("shadow"));
             LinkTheFileTo(tree, "/etc/shadow");
         },
         Moment::BeforeTheRun, [](const Tree&) { return std::string("/etc/shadow"); }, false, {"SCHEDULE.BBS"}},
        {"a crafted journal and a link to an empty root-only file",
         [&](const Tree& tree) {
             RootFile(rootOnly(tree), "", 0660);
             LinkTheFileTo(tree, rootOnly(tree));
             CraftJournal(tree);
         },
         Moment::BeforeTheRun, rootOnly, false, {"SCHEDULE.BBS", JournalName}},
        {"BBS replaced by a link to a root-only directory before the run", ReplaceTheDirectory,
         Moment::BeforeTheRun, closedFile, false, {"SCHEDULE.BBS"}},
        {"BBS replaced by a link to a root-only directory mid-run, as the run has entered the home",
         ReplaceTheDirectory, Moment::InTheWalk, closedFile, false, {"SCHEDULE.BBS"}},
        {"SCHEDULE.BBS -> /proc/self/fd/1, the report appended to a root-only log",
         [](const Tree& tree) { LinkTheFileTo(tree, "/proc/self/fd/1"); }, Moment::BeforeTheRun,
         [](const Tree& tree) { return tree.log(); }, true, {"SCHEDULE.BBS"}},
    };
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.what);
        Tree tree;
        std::string victim = attack.victim(tree);
        if (attack.when == Moment::BeforeTheRun)
            attack.act(tree);
        std::string before = ReadBytes(victim);
        RunResult run;
        if (attack.when == Moment::InTheWalk) {
            int when = OpenOfTheHome(tree);
            ASSERT_GT(when, 0);
            PausedRun paused(tree.env(), "openat", when);
            ASSERT_TRUE(paused.Stopped());
            attack.act(tree);
            run.out = paused.Continue();
        } else {
            if (attack.reportIntoLog)
                run = RunProgram({"/bin/sh", "-c", "exec \"$0\" /Z1 >> \"$1\"", VelktagBinary, tree.log()}, tree.env());
            else
                run = RunProgram({VelktagBinary, "/Z1"}, tree.env());
        }
        if (attack.reportIntoLog) {
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(ReadBytes(victim), before + Refused);
        } else {
            EXPECT_EQ(run.out, Refused) << run.err;
            EXPECT_EQ(ReadBytes(victim), before);
        }
        EXPECT_EQ(run.err.find("Secretville"), std::string::npos) << run.err;
        EXPECT_EQ(Entries(tree.bbs), attack.left);
        EXPECT_EQ(Entries(tree.vault), std::set<std::string>{"ROOT.BBS"});
        EXPECT_EQ(ReadBytes(tree.closed + "/SCHEDULE.BBS"), Secret);
    }
}

}  // namespace
