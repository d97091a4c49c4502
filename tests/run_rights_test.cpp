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

// Gives a directory the access ACL entries (setfacl -m).
void SetAcl(const std::string& path, const std::string& entries)
{
    if (Command({"/bin/setfacl", "-m", entries, path}) != 0)
        throw std::runtime_error("setfacl -m " + entries + " " + path);
}

// An ACL entry that lets a user write.
std::string UserMayWrite(uid_t user)
{
    return "u:" + std::to_string(user) + ":rwx";
}

std::string GroupMayWrite(gid_t group)
{
    return "g:" + std::to_string(group) + ":rwx";
}

// Something the account does itself, with its own rights.
void AsAccount(std::vector<std::string> argv)
{
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(Account().uid),
                               "--regid=" + std::to_string(Account().gid), "--init-groups"});
    if (Command(argv) != 0)
        throw std::runtime_error("the account could not " + argv[4]);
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
    std::vector<std::string> env() const
    {
        return {"QXPATH=" + bbs, "ASAN_OPTIONS=detect_leaks=0", "VELKTAG_EXIT_STATUS=1"};
    }
    TempDir top;
    std::string home = top.path + "/home";
    std::string bbs = home + "/BBS";
    std::string vault = top.path + "/vault";
    std::string closed = top.path + "/closed";
    std::string logs = top.path + "/logs";
};

// A directory and a file that only root and the group shadow may read, as
// /etc/shadow is kept: the file holds settings, which a run that read it
// would show.
void MakeShadowed(const Tree& tree)
{
    std::string directory = tree.top.path + "/shadowed";
    mkdir(directory.c_str(), 0750);
    chmod(directory.c_str(), 0750);
    Chown(directory, 0, GroupNamed("shadow"));
    RootFile(directory + "/SHADOW", Secret, 0640);
    Chown(directory + "/SHADOW", 0, GroupNamed("shadow"));
}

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
    AccountFile(tree.bbs + "/" + JournalName, EncodeJournal(JournalRecord{"", payload, Schedule + Schedule}));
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
    auto shadowed = [](const Tree& tree) { return tree.top.path + "/shadowed/SHADOW"; };
    const Attack attacks[] = {
        {"the directory's group is root: a link to a root:root 0660 file in a 0750 root directory",
         [&](const Tree& tree) { LinkTheFileTo(tree, rootOnly(tree)); }, Moment::BeforeTheRun, rootOnly, false,
         {"SCHEDULE.BBS"}},
        // A file as /etc/shadow is kept, of the test's own: the real one
        // changes whenever another test makes an account.
        {"the directory's group is shadow: a link to a root:shadow 0640 file in a root:shadow 0750 directory",
         [&](const Tree& tree) {
             Chown(tree.bbs, Account().uid, GroupNamed("shadow"));
             MakeShadowed(tree);
             LinkTheFileTo(tree, shadowed(tree));
         },
         Moment::BeforeTheRun, shadowed, false, {"SCHEDULE.BBS"}},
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
        {"root's BBS directory in root's home, the account may write it through its ACL: a root-only 0600 file "
         "renamed to SCHEDULE.BBS",
         [](const Tree& tree) {
             Chown(tree.home, 0, 0);
             Chown(tree.bbs, 0, 0);
             SetAcl(tree.bbs, UserMayWrite(Account().uid));
             RootFile(tree.bbs + "/ROOT.BBS", Secret, 0600);
             AsAccount({"/bin/mv", "-f", tree.bbs + "/ROOT.BBS", tree.file()});
         },
         Moment::BeforeTheRun, [](const Tree& tree) { return tree.file(); }, false, {"SCHEDULE.BBS"}},
        {"root's BBS directory with the sticky bit in root's home: the account's link to a root:root 0660 file",
         [&](const Tree& tree) {
             Chown(tree.home, 0, 0);
             Chown(tree.bbs, 0, 0);
             chmod(tree.bbs.c_str(), 01777);
             LinkTheFileTo(tree, rootOnly(tree));
         },
         Moment::BeforeTheRun, rootOnly, false, {"SCHEDULE.BBS"}},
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
            run.status = paused.status;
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
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.find("Secretville"), std::string::npos) << run.err;
        EXPECT_EQ(Entries(tree.bbs), attack.left);
        EXPECT_EQ(Entries(tree.vault), std::set<std::string>{"ROOT.BBS"});
        EXPECT_EQ(ReadBytes(tree.closed + "/SCHEDULE.BBS"), Secret);
    }
}

bool Tagged(const std::string& content)
{
    return content.rfind("NAME=My BBS ", 0) == 0 && content.find("~VELK Zone 1/919 - ") != std::string::npos;
}

std::string UnknownUserLine(const std::string& directory)
{
    return "velktag: refused to work in " + directory +
           ": the user who can change it is none the account files know (an account removed, its files left), "
           "whose groups cannot be told (see \"Running it for another user\")\n";
}

std::string RefusalLine(const std::string& directory)
{
    return "velktag: refused to work in " + directory +
           ": users other than its owner can change it (see \"Running it for another user\")\n";
}

struct stat StatOf(const std::string& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        throw std::runtime_error("lstat " + path);
    return info;
}

// A user id the database has no entry of: an account that is gone.
constexpr uid_t Gone = 3999999;

enum class Outcome { Replaced, InPlace, Denied, DirectoryRefused, UnknownUserRefused };

struct GroupCase {
    const char* what;
    uid_t directoryOwner;
    gid_t directoryGroup;
    mode_t directoryMode;
    uid_t fileOwner;
    gid_t fileGroup;
    mode_t fileMode;
    Outcome outcome;
    std::string acl{};  // the directory's ACL entries beside its mode (setfacl -m)
};

// How a run is started: as it is, or with its /proc/self/fd hidden under
// an empty mount, in a mount namespace of its own, as where /proc is
// missing: no handle can be reopened through it. (Without /proc itself a
// sanitized build cannot run.)
enum class ProcFd { There, Hidden };

RunResult RunWith(ProcFd fds, const std::vector<std::string>& env)
{
    if (fds == ProcFd::There)
        return RunProgram({VelktagBinary, "/Z1"}, env);
    // The shell's process id is the program's after the exec.
    return RunProgram({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                       "mount -t tmpfs -o ro none /proc/$$/fd && exec \"$0\" /Z1", VelktagBinary},
                      env);
}

// The account's groups and no other: its own and its other group give
// their rights, the directory's group gives none of its own, and a user the
// database does not know is refused: no group of its could be told, and a
// file of the overflow group (nogroup) is others'. Whoever the directory's ACL lets
// write it counts as its mode bits do: one user besides root, and groups
// of that user's. A file keeps its owner, group and mode whichever way it
// is written. Each case with /proc/self/fd and without.
TEST_F(RunRights, TheRunTakesTheOwnersOwnGroupsAndNoOther)
{
    ASSERT_EQ(getpwuid(Gone), nullptr);
    uid_t account = Account().uid, nobody = 65534;
    gid_t own = Account().gid, other = OtherGroup().gid, shadow = GroupNamed("shadow");
    const GroupCase cases[] = {
        {"the account's directory its own group may write", account, own, 0775, account, own, 0664,
         Outcome::Replaced},
        {"the account's directory its other group may write", account, other, 0775, account, other, 0664,
         Outcome::Replaced},
        {"a file of the account's other group", account, own, 0755, account, other, 0640, Outcome::Replaced},
        {"a directory a group the account is not in may write", account, shadow, 02775, account, own, 0664,
         Outcome::DirectoryRefused},
        {"the account's directory of group root, a root:root 0660 file", account, 0, 0755, 0, 0, 0660,
         Outcome::Denied},
        {"a gone owner's file of its group", Gone, Gone, 0755, Gone, Gone, 0664, Outcome::UnknownUserRefused},
        {"a gone owner's directory, a root file of its group 0660", Gone, Gone, 0755, 0, Gone, 0660,
         Outcome::UnknownUserRefused},
        {"a gone owner's directory, a root file of group nogroup 0660", Gone, Gone, 0755, 0, 65534, 0660,
         Outcome::UnknownUserRefused},
        {"a gone owner's directory its group may write", Gone, Gone, 0775, Gone, Gone, 0664,
         Outcome::UnknownUserRefused},
        {"root's directory a gone user may write through its ACL", 0, 0, 0755, 0, 65534, 0660,
         Outcome::UnknownUserRefused, UserMayWrite(Gone)},
        {"root's directory the account may write through its ACL, a root-only 0600 file", 0, 0, 0755, 0, 0, 0600,
         Outcome::Denied, UserMayWrite(account)},
        {"root's directory the account may write through its ACL, the account's file", 0, 0, 0755, account, own,
         0644, Outcome::Replaced, UserMayWrite(account)},
        {"root's directory the account may write but for the mask, a root-only 0600 file", 0, 0, 0755, 0, 0, 0600,
         Outcome::Replaced, UserMayWrite(account) + ",m::rx"},
        {"root's directory two users may write through its ACL", 0, 0, 0755, account, own, 0644,
         Outcome::DirectoryRefused, UserMayWrite(account) + "," + UserMayWrite(nobody)},
        {"root's directory a named group may write", 0, 0, 0755, account, own, 0644, Outcome::DirectoryRefused,
         GroupMayWrite(other)},
        {"root's directory the account and its other group may write", 0, 0, 0755, account, other, 0664,
         Outcome::Replaced, UserMayWrite(account) + "," + GroupMayWrite(other)},
        {"root's directory the account and a group it is not in may write", 0, 0, 0755, account, own, 0644,
         Outcome::DirectoryRefused, UserMayWrite(account) + "," + GroupMayWrite(shadow)},
        {"the account's directory another user may write through its ACL", account, own, 0755, account, own, 0644,
         Outcome::DirectoryRefused, UserMayWrite(nobody)},
        {"the account's directory its other group may write through its ACL", account, own, 0755, account, own,
         0644, Outcome::Replaced, GroupMayWrite(other)},
        {"the account's directory a group it is not in may write through its ACL", account, own, 0755, account, own,
         0644, Outcome::DirectoryRefused, GroupMayWrite(shadow)},
        {"the account's directory a group it is not in may write but for the mask", account, own, 0755, account,
         own, 0644, Outcome::Replaced, GroupMayWrite(shadow) + ",m::rx"},
    };
    for (const GroupCase& c : cases) {
        for (ProcFd fds : {ProcFd::There, ProcFd::Hidden}) {
            SCOPED_TRACE(std::string(c.what) + (fds == ProcFd::There ? "" : ", without /proc/self/fd"));
            TempDir top;
            chmod(top.path.c_str(), 0755);
            std::string bbs = top.path + "/bbs", file = bbs + "/SCHEDULE.BBS";
            mkdir(bbs.c_str(), 0755);
            Chown(bbs, c.directoryOwner, c.directoryGroup);
            chmod(bbs.c_str(), c.directoryMode);
            if (!c.acl.empty())
                SetAcl(bbs, c.acl);
            WriteBytes(file, Schedule);
            Chown(file, c.fileOwner, c.fileGroup);
            chmod(file.c_str(), c.fileMode);
            struct stat before = StatOf(file);

            RunResult run = RunWith(fds, {"QXPATH=" + bbs, "ASAN_OPTIONS=detect_leaks=0", "VELKTAG_EXIT_STATUS=1"});
            struct stat after = StatOf(file);
            bool written = c.outcome == Outcome::Replaced || c.outcome == Outcome::InPlace;
            EXPECT_EQ(run.status, written ? 0 : 2);
            if (written) {
                EXPECT_TRUE(run.out.ends_with(Completed)) << run.out << run.err;
                EXPECT_TRUE(Tagged(ReadBytes(file)));
                EXPECT_EQ(after.st_ino == before.st_ino, c.outcome == Outcome::InPlace);
            } else {
                EXPECT_EQ(run.out, Refused) << run.err;
                EXPECT_EQ(ReadBytes(file), Schedule);
                EXPECT_EQ(after.st_ino, before.st_ino);
            }
            EXPECT_EQ(run.err.find("refused to work in") != std::string::npos,
                      c.outcome == Outcome::DirectoryRefused || c.outcome == Outcome::UnknownUserRefused)
                << run.err;
            if (c.outcome == Outcome::DirectoryRefused) {
                EXPECT_NE(run.err.find(RefusalLine(bbs)), std::string::npos) << run.err;
            }
            if (c.outcome == Outcome::UnknownUserRefused) {
                EXPECT_TRUE(run.err.starts_with(UnknownUserLine(bbs))) << run.err;
                EXPECT_NE(run.err.find("error 75 "), std::string::npos) << run.err;
            }
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_gid, before.st_gid);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(Entries(bbs), std::set<std::string>{"SCHEDULE.BBS"});
        }
    }
}

// A way to a BBS directory, made below a directory of root's that all may
// enter: the QXPATH that names it and where the schedule file is.
struct Way {
    std::string qxpath;
    std::string directory;
    std::string cwd = "/";
    std::string drive{};  // QXDRIVE_D, where the way has one
};

struct WayCase {
    const char* what;
    std::function<Way(const std::string& top)> make;
    bool asAccount;         // run by the account itself, not by root
    bool completes;
    const char* refusedAt;  // below top, for a directory refused; null for none
};

// The account's BBS directory below the part of the way given, which the
// function makes; the file the account's.
std::string AccountsBbs(const std::string& below)
{
    std::string bbs = below + "/BBS";
    mkdir(bbs.c_str(), 0755);
    Chown(bbs, Account().uid, Account().gid);
    AccountFile(bbs + "/SCHEDULE.BBS", Schedule);
    return bbs;
}

std::string Directory(const std::string& path, uid_t owner, gid_t group, mode_t mode)
{
    mkdir(path.c_str(), 0755);
    Chown(path, owner, group);
    chmod(path.c_str(), mode);
    return path;
}

// The account's home with its BBS directory, and a link in the home.
Way ThroughLink(const std::string& top, const std::string& text, uid_t linkOwner)
{
    std::string home = Directory(top + "/home", Account().uid, Account().gid, 0755);
    std::string bbs = AccountsBbs(home);
    LinkOf(linkOwner, linkOwner, text, home + "/current");
    return Way{home + "/current", bbs};
}

// The account's home with its BBS directory, and the account's link to it
// in a world-writable directory with the sticky bit, as in /tmp.
Way ThroughStickyLink(const std::string& top, const std::string& text)
{
    std::string home = Directory(top + "/home", Account().uid, Account().gid, 0755);
    std::string bbs = AccountsBbs(home);
    std::string spool = Directory(top + "/spool", 0, 0, 01777);
    AccountLink(text, spool + "/bbs");
    return Way{spool + "/bbs", bbs};
}

// The account's BBS directory in a directory of root's with the ACL given.
Way BelowAcl(const std::string& top, const std::string& acl)
{
    std::string shared = Directory(top + "/shared", 0, 0, 0755);
    SetAcl(shared, acl);
    std::string bbs = AccountsBbs(shared);
    return Way{bbs, bbs};
}

// The way is walked from the root: a directory that no one user's rights
// stand for is refused, with its line, wherever it is on the way; a link
// on the way is followed by its text under the link rule, the rights of
// whoever could have chosen it kept to the end (in a directory with the
// sticky bit, the link's owner); a magic link spelt in
// QXPATH is refused too. An ordinary run's rights never change: it is
// refused nothing, and follows only its own and root's links.
TEST_F(RunRights, TheWayIsWalkedWithTheRightsOfWhoeverCouldChooseIt)
{
    uid_t account = Account().uid;
    gid_t other = OtherGroup().gid;
    const WayCase cases[] = {
        {"root's directories all the way",
         [](const std::string& top) {
             std::string bbs = Directory(top + "/srv", 0, 0, 0755) + "/bbs";
             mkdir(bbs.c_str(), 0755);
             RootFile(bbs + "/SCHEDULE.BBS", Schedule, 0644);
             return Way{bbs, bbs};
         },
         false, true, nullptr},
        {"a world-writable directory on the way",
         [](const std::string& top) {
             std::string bbs = AccountsBbs(Directory(top + "/open", 0, 0, 0777));
             return Way{bbs, bbs};
         },
         false, false, "/open"},
        {"root's directory that another group may write, on the way",
         [other](const std::string& top) {
             std::string bbs = AccountsBbs(Directory(top + "/team", 0, other, 0775));
             return Way{bbs, bbs};
         },
         false, false, "/team"},
        {"the account's directory in a world-writable one with the sticky bit",
         [](const std::string& top) {
             std::string bbs = AccountsBbs(Directory(top + "/spool", 0, 0, 01777));
             return Way{bbs, bbs};
         },
         false, true, nullptr},
        {"the account's link on the way to its own directory",
         [account](const std::string& top) { return ThroughLink(top, "BBS", account); }, false, true, nullptr},
        {"a link of root's in the account's directory",
         [](const std::string& top) { return ThroughLink(top, "BBS", 0); }, false, true, nullptr},
        {"another user's link in the account's directory",
         [](const std::string& top) { return ThroughLink(top, "BBS", 65534); }, false, false, nullptr},
        {"the account's link out of its home to root's closed directory",
         [account](const std::string& top) {
             std::string closed = Directory(top + "/closed", 0, 0, 0700);
             RootFile(closed + "/SCHEDULE.BBS", Secret, 0644);
             return ThroughLink(top, "../closed", account);
         },
         false, false, nullptr},
        {"a magic link spelt in QXPATH: /proc/self/cwd",
         [](const std::string& top) {
             std::string bbs = top + "/bbs";
             mkdir(bbs.c_str(), 0755);
             RootFile(bbs + "/SCHEDULE.BBS", Schedule, 0644);
             return Way{"/proc/self/cwd", bbs, bbs};
         },
         false, false, nullptr},
        {"a relative QXPATH, walked from / all the same",
         [account](const std::string& top) {
             Way way = ThroughLink(top, "BBS", account);
             return Way{"current", way.directory, top + "/home"};
         },
         false, true, nullptr},
        {"a relative QXPATH through another user's link",
         [](const std::string& top) {
             Way way = ThroughLink(top, "BBS", 65534);
             return Way{"current", way.directory, top + "/home"};
         },
         false, false, nullptr},
        {"a drive root through the account's link",
         [account](const std::string& top) {
             Way way = ThroughLink(top, "BBS", account);
             return Way{"D:\\", way.directory, "/", way.qxpath};
         },
         false, true, nullptr},
        {"a drive root through another user's link",
         [](const std::string& top) {
             Way way = ThroughLink(top, "BBS", 65534);
             return Way{"D:\\", way.directory, "/", way.qxpath};
         },
         false, false, nullptr},
        {"the account's link in a sticky directory to its BBS directory",
         [](const std::string& top) { return ThroughStickyLink(top, "../home/BBS"); }, false, true, nullptr},
        {"the account's link in a sticky directory to root's closed directory",
         [](const std::string& top) {
             std::string closed = Directory(top + "/closed", 0, 0, 0700);
             RootFile(closed + "/SCHEDULE.BBS", Secret, 0644);
             return ThroughStickyLink(top, "../closed");
         },
         false, false, nullptr},
        {"root's directory on the way that the account may write through its ACL",
         [account](const std::string& top) { return BelowAcl(top, UserMayWrite(account)); }, false, true, nullptr},
        {"root's directory on the way that two users may write through its ACL",
         [account](const std::string& top) {
             return BelowAcl(top, UserMayWrite(account) + "," + UserMayWrite(65534));
         },
         false, false, "/shared"},
        {"root's directory on the way that a named group may write",
         [other](const std::string& top) { return BelowAcl(top, GroupMayWrite(other)); }, false, false, "/shared"},
        {"an ordinary run through its own link",
         [account](const std::string& top) { return ThroughLink(top, "BBS", account); }, true, true, nullptr},
        {"an ordinary run through root's link", [](const std::string& top) { return ThroughLink(top, "BBS", 0); },
         true, true, nullptr},
        {"an ordinary run through another user's link",
         [](const std::string& top) { return ThroughLink(top, "BBS", 65534); }, true, false, nullptr},
        {"an ordinary run through a world-writable directory",
         [](const std::string& top) {
             std::string bbs = AccountsBbs(Directory(top + "/open", 0, 0, 0777));
             return Way{bbs, bbs};
         },
         true, true, nullptr},
    };
    for (const WayCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir top;
        chmod(top.path.c_str(), 0755);
        Way way = c.make(top.path);
        std::string file = way.directory + "/SCHEDULE.BBS";
        std::vector<std::string> argv{"/usr/bin/env", "--chdir=" + way.cwd};
        if (c.asAccount)
            argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(Account().uid),
                    "--regid=" + std::to_string(Account().gid), "--init-groups", "/usr/bin/env",
                    "--chdir=" + way.cwd};
        argv.insert(argv.end(), {VelktagBinary, "/Z1"});
        std::vector<std::string> env{"QXPATH=" + way.qxpath, "ASAN_OPTIONS=detect_leaks=0", "VELKTAG_EXIT_STATUS=1"};
        if (!way.drive.empty())
            env.push_back("QXDRIVE_D=" + way.drive);
        RunResult run = RunProgram(argv, env);
        EXPECT_EQ(run.status, c.completes ? 0 : 2);
        if (c.completes) {
            EXPECT_TRUE(run.out.ends_with(Completed)) << run.out << run.err;
            EXPECT_TRUE(Tagged(ReadBytes(file)));
        } else {
            EXPECT_EQ(run.out, Refused) << run.err;
            EXPECT_EQ(ReadBytes(file), Schedule);
        }
        if (c.refusedAt != nullptr) {
            EXPECT_NE(run.err.find(RefusalLine(top.path + c.refusedAt)), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err.find("refused to work in"), std::string::npos) << run.err;
        }
        EXPECT_EQ(run.err.find("Secretville"), std::string::npos);
        if (Entries(top.path).count("closed")) {
            EXPECT_EQ(ReadBytes(top.path + "/closed/SCHEDULE.BBS"), Secret);
        }
    }
}

// A journal beside a file reached through a link is named where it lies,
// in the BBS directory, not in the directory the link leads to; the torn
// file is put back with the account's rights and then tagged.
TEST_F(RunRights, TheJournalsWordsNameWhereItLies)
{
    Tree tree;
    std::string elsewhere = Directory(tree.home + "/elsewhere", Account().uid, Account().gid, 0755);
    std::string real = elsewhere + "/REAL.BBS";
    std::string fresh(Schedule.size() + 8, 'x');
    AccountFile(real, fresh.substr(0, 5) + Schedule.substr(5));
    LinkTheFileTo(tree, real);
    AccountFile(tree.bbs + "/" + JournalName, EncodeJournal(JournalRecord{"", Schedule, fresh}));
    ASSERT_EQ(chmod((tree.bbs + "/" + JournalName).c_str(), 0600), 0);

    RunResult run = RunProgram({VelktagBinary, "/Z1"}, tree.env());
    EXPECT_TRUE(run.out.ends_with(Completed)) << run.out << run.err;
    EXPECT_NE(run.err.find("velktag: " + real + " was cut in the middle of a write; its old content was put back from " +
                           tree.bbs + "/" + JournalName + "\n"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(Tagged(ReadBytes(real)));
    EXPECT_EQ(Entries(tree.bbs), std::set<std::string>{"SCHEDULE.BBS"});
    EXPECT_EQ(Entries(elsewhere), std::set<std::string>{"REAL.BBS"});
}

// A mail bag that is a link is followed as any link is: the account's own
// to its own file counts as that file; another user's link, or a magic
// link, fails the search with 75 and nothing is written.
TEST_F(RunRights, AMailBagLinkIsFollowedAsAnyLink)
{
    struct Case {
        const char* what;
        const char* target;
        uid_t owner;
        bool listed;
    } cases[] = {
        {"the account's link to its own mail bag", "MBAG001.COM", Account().uid, true},
        {"another user's link", "MBAG001.COM", 65534, false},
        {"a magic link", "/proc/self/fd/0", Account().uid, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        AccountFile(tree.bbs + "/MBAG001.COM", "");
        LinkOf(c.owner, c.owner, c.target, tree.bbs + "/MBAG002.COM");
        RunResult run = RunProgram({VelktagBinary, "/Z1"}, tree.env());
        if (c.listed) {
            EXPECT_TRUE(run.out.ends_with(Completed)) << run.out << run.err;
            EXPECT_NE(ReadBytes(tree.file()).find(".B001|002 "), std::string::npos);
        } else {
            EXPECT_EQ(run.out, Refused) << run.err;
            EXPECT_EQ(ReadBytes(tree.file()), Schedule);
        }
    }
}

}  // namespace
