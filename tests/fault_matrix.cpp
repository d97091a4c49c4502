// The fault matrix: the real program under strace, with one file or
// directory call made to fail, or the process killed, at every occurrence
// of every such call that a successful run makes.
//
// For every injection it checks that the run exits with 0 and either
// completes or shows the failure report with the number the error table
// gives for that error at that step; that the schedule file is byte for
// byte the old content or the new one, with its owner, group, permission
// bits and links; and that no other file is left in the BBS directory. A
// killed run may leave its hidden new file, which must be recognisable by
// its name; the next run must still succeed, remove it and say so. A run killed while it
// writes the file in place may leave it torn: that is counted, not wrong.
// One BBS is on a FAT volume mounted through fusefat, a volume of its own
// for each run; where FUSE cannot be used the matrix fails. One tags from
// a master (VELKTAG_MASTER), which no outcome may change.
//
// Usage: fault_matrix [jobs | --plan]. Prints every wrong outcome, then
// the figures; exits 1 when anything was wrong.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "faketime_library.h"
#include "fat_volume.h"
#include "test_support.h"

namespace {

const std::string Strace = "/usr/bin/strace";
// A run that hangs ends after a minute, with status 124: a wrong outcome.
const std::string Timeout = "/usr/bin/timeout";
const std::string Noon = Day + " 12:00:00";

// The calls a run makes on files and directories; those absent from the
// clean run's trace are simply never injected.
const char* const TracedCalls[] = {
    "openat", "open", "read", "pread64", "write", "pwrite64", "close", "fsync", "fdatasync",
    "rename", "renameat", "renameat2", "getdents64", "fcntl", "flock", "fstat", "newfstatat", "statx",
    "lstat", "stat", "readlink", "readlinkat", "unlink", "unlinkat", "ftruncate", "fchown",
    "fchmod", "lseek", "mkdir", "fallocate", "prlimit64", "flistxattr", "fgetxattr", "fsetxattr",
    "fremovexattr",
};

// ---------------------------------------------------------------- the BBS

struct Scenario {
    const char* name;
    const char* directory;   // the BBS directory below drive D's root
    const char* schedule;    // the host name that SCHEDULE.BBS resolves to
    const char* link;        // when set, a symbolic link of this name points at schedule
    const char* hardLink;    // when set, a second name of the schedule file: it is written in place
    std::vector<std::pair<std::string, std::string>> otherFiles;
    std::string content;
    bool fat = false;        // on a FAT volume of its own, through fusefat
    std::string master = ""; // when set, SCHEDULE.MST holds it and VELKTAG_MASTER names it
};

std::string LongSchedule()
{
    std::string text = "; SCHEDULE.BBS of a busy node\r\n  name=The Long Night BBS   \r\nNET=123\r\nNODE=45\r\n"
                       "CITY=Raleigh\r\nAREA=919\r\n\r\n";
    for (int i = 1; i <= 38; ++i)
        text += "EVENT" + std::to_string(i) + "=0" + std::to_string(100 + i) + " 20 MAIL  ; nightly exchange\r\n";
    return text + "NAME=The Long Night BBS\r\n";
}

std::vector<Scenario> Scenarios()
{
    std::vector<Scenario> list;
    // Found as spelt: no directory is scanned; the file spans six blocks.
    list.push_back({"blocks", "BBS", "SCHEDULE.BBS", nullptr, nullptr,
                    {{"MBAG001.COM", "bag"}, {"MBAG002.COM", "bag"}}, LongSchedule()});
    // Spelt otherwise on the host, so directories are scanned, and reached
    // through a symbolic link.
    list.push_back({"linked", "Bbs", "real.bbs", "SCHEDULE.BBS", nullptr, {{"mbag7.com", "bag"}},
                    "NAME=My BBS\r\nNET=123\r\nNODE=45\r\nCITY=Raleigh\r\nAREA=919\r\n"});
    // A hard-linked file, which a rename would part from its other name:
    // the whole write-back goes in place.
    list.push_back({"in-place", "BBS", "SCHEDULE.BBS", nullptr, "SCHEDULE.BAK", {{"MBAG003.COM", "bag"}},
                    LongSchedule()});
    // On a FAT volume, which ignores case, keeps no owners or modes and
    // cannot reserve: names copied there in lower case, found as spelt
    // otherwise, so the rename looks for the directory's own spelling.
    list.push_back({"fat", "BBS", "schedule.bbs", nullptr, nullptr, {{"mbag001.com", "bag"}, {"MBAG002.COM", "bag"}},
                    LongSchedule(), true});
    // Tagged the night before, and tagged afresh from the master, which is
    // read after the file and never written.
    std::string yesterday = LongSchedule();
    yesterday.insert(yesterday.size() - 2, std::string(61 - 22, ' ') + "~VELK Zone 1/919 - .J91073 .E1533 .B001 "
                                           "\xAERaleigh\xAF");
    list.push_back({"master", "BBS", "SCHEDULE.BBS", nullptr, nullptr, {{"MBAG001.COM", "bag"}}, yesterday, false,
                    LongSchedule()});
    return list;
}

struct Bbs {
    std::unique_ptr<TempDir> place;
    std::unique_ptr<FatVolume> volume;
    std::string root;  // drive D
    std::string directory;
    std::string file;  // the schedule file's own host path (the link's target)
    std::vector<std::string> env;
};

// Makes the BBS of the scenario; false when its FAT volume cannot be
// mounted, and problem says why.
bool SetUp(const Scenario& scenario, Bbs& bbs, std::string& problem)
{
    if (scenario.fat) {
        bbs.volume = std::make_unique<FatVolume>();
        if (!bbs.volume->Mounted()) {
            problem = "FUSE cannot be used here, so the FAT volume cannot be tested: " + bbs.volume->problem;
            return false;
        }
        bbs.root = bbs.volume->root;
    } else {
        bbs.place = std::make_unique<TempDir>();
        bbs.root = bbs.place->path;
    }
    bbs.directory = bbs.root + "/" + scenario.directory;
    mkdir(bbs.directory.c_str(), 0755);
    bbs.file = bbs.directory + "/" + scenario.schedule;
    WriteBytes(bbs.file, scenario.content);
    // An owner, a group and bits of its own, which a new file must take
    // over. FAT has only the mount's.
    if (!scenario.fat && (chown(bbs.file.c_str(), 1500, 1500) != 0 || chmod(bbs.file.c_str(), 0640) != 0))
        std::abort();
    if (scenario.link && symlink(scenario.schedule, (bbs.directory + "/" + scenario.link).c_str()) != 0)
        std::abort();
    if (scenario.hardLink && link(bbs.file.c_str(), (bbs.directory + "/" + scenario.hardLink).c_str()) != 0)
        std::abort();
    for (const auto& [name, bytes] : scenario.otherFiles)
        WriteBytes(bbs.directory + "/" + name, bytes);
    // A HOME as cron gives one; without it the user database is read for
    // the state directory, calls this matrix does not model.
    bbs.env = {"QXDRIVE_D=" + bbs.root, "QXPATH=D:\\BBS", "TZ=UTC", "FAKETIME=" + Noon,
               "HOME=" + bbs.root + "/HOME"};
    if (!scenario.master.empty()) {
        WriteBytes(bbs.directory + "/SCHEDULE.MST", scenario.master);
        bbs.env.push_back("VELKTAG_MASTER=SCHEDULE.MST");
    }
    return true;
}

// What other users and programs rely on besides the content.
struct Identity {
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    nlink_t links = 0;
    bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return Identity{};
    return Identity{info.st_uid, info.st_gid, info.st_mode & 07777, info.st_nlink};
}

bool IsLink(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// ------------------------------------------------------------- the trace

bool StartsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

struct Call {
    std::string name;
    std::string arguments;
    std::string result;
    bool injected = false;
    int fd = -1;  // the first argument when it is a descriptor
};

// "1234  openat(AT_FDCWD, "/x", O_RDONLY) = 3" and its pieces; strace pads
// short calls with blanks before the "=".
bool ParseLine(const std::string& line, Call& call)
{
    static const std::regex shape("^(?:[0-9]+ +)?([a-z0-9_]+)\\((.*)\\) += (.*)$");
    std::smatch parts;
    if (!std::regex_match(line, parts, shape))
        return false;
    call.name = parts[1];
    call.arguments = parts[2];
    // A call killed on its way in shows only what it was given so far.
    const std::string unfinished = " <unfinished ...>";
    if (call.arguments.size() >= unfinished.size() &&
        call.arguments.compare(call.arguments.size() - unfinished.size(), unfinished.size(), unfinished) == 0)
        call.arguments.erase(call.arguments.size() - unfinished.size());
    call.result = parts[3];
    call.injected = Contains(call.result, "(INJECTED)");
    char* end = nullptr;
    long fd = std::strtol(call.arguments.c_str(), &end, 10);
    if (end != call.arguments.c_str() && (*end == ',' || *end == '\0'))
        call.fd = static_cast<int>(fd);
    return true;
}

std::vector<Call> ReadTrace(const std::string& path)
{
    std::vector<Call> calls;
    std::string text = ReadBytes(path);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        Call call;
        if (ParseLine(text.substr(start, end - start), call))
            calls.push_back(call);
        start = end + 1;
    }
    return calls;
}

// What identifies a call from run to run: its name and the arguments it
// is given (a failed call shows an address where a clean one shows what it
// got back), with the BBS's temporary root and the random part of the new
// file's name taken out.
std::string Normalised(const Call& call, const std::string& root)
{
    static const std::set<std::string> givenStrings = {"openat", "open", "newfstatat", "stat", "lstat", "statx",
                                                       "rename", "renameat", "renameat2", "readlink", "readlinkat",
                                                       "unlink", "unlinkat", "mkdir", "write", "pwrite64"};
    static const std::set<std::string> givenAll = {"fcntl", "fchmod", "fchown", "lseek", "ftruncate"};
    std::string text = call.name + "(" + call.arguments.substr(0, call.arguments.find(','));
    // The lock asked of: its answer is no part of the call.
    if (call.name == "fcntl" && Contains(call.arguments, "F_GETLK")) {
        text += ", F_GETLK";
    } else if (givenAll.count(call.name)) {
        text = call.name + "(" + call.arguments;
    } else if (givenStrings.count(call.name)) {
        // Up to the end of the last string it is given: two for a rename.
        size_t end = 0;
        for (int strings = StartsWith(call.name, "rename") ? 2 : 1; strings > 0 && end != std::string::npos; --strings) {
            size_t open = call.arguments.find('"', end == 0 ? 0 : end + 1);
            end = open == std::string::npos ? open : call.arguments.find('"', open + 1);
        }
        if (end != std::string::npos)
            text = call.name + "(" + call.arguments.substr(0, end + 1);
    }
    text += ")";
    for (size_t at = text.find(root); at != std::string::npos; at = text.find(root, at))
        text.replace(at, root.size(), "<root>");
    // The walk from "/" opens each part of the root by its name alone.
    size_t from = 1;
    for (int part = 0; from < root.size(); ++part) {
        size_t slash = std::min(root.find('/', from), root.size());
        std::string name = "\"" + root.substr(from, slash - from) + "\"";
        std::string shown = "\"<root part " + std::to_string(part) + ">\"";
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + shown.size()))
            text.replace(at, name.size(), shown);
        from = slash + 1;
    }
    // A journal names its volume, whose number fusefat's mount changes.
    static const std::regex volume("velktag journal 1\\\\nvolume [0-9]+");
    return std::regex_replace(text, volume, "velktag journal 1\\nvolume *");
}

// ------------------------------------------------------- steps of the run

enum class Step {
    Startup,     // the loader and the runtime: not the program's own work
    Console,     // standard output
    ReadOpen,    // finding and opening the schedule file for reading
    JournalFind, // looking for what a cut write left (a journal, a new file), before the read
    Reading,
    ReadClose,
    Clock,       // the time zone files behind the date
    SearchOpen,  // finding and opening the BBS directory for the mail-bag search
    SearchRead,  // reading its listing
    Search,      // looking at the mail bags found
    WriteOpen,   // finding the file again and opening it, up to its lock
    Preparing,   // at the close: the directory opened for its sync, the new file made
    Volume,      // reading the mount table to tell fusefat: without it the file is renamed
    OwnerCopy,   // giving the new file the old one's owner and group
    Writing,
    Identity,    // giving the new file the old one's bits and attributes, checking them
    Finishing,   // syncing the new file and exchanging it into place; or the in-place write
    JournalKeep, // writing and syncing the journal of the in-place write
    Checking,    // looking at what the exchange took out: the old file goes back on a failure
    Durability,  // removing the old file, syncing the directory: the new content is already in place
    Release,     // closing what only served the run
    End,
};

const char* StepName(Step step)
{
    static const char* const names[] = {
        "startup", "console", "opening to read", "looking for a journal", "reading", "closing the read", "clock",
        "opening the search", "reading the search", "mail-bag search", "opening to write", "making the new file",
        "telling the volume", "owner copy", "writing", "identity copy", "finishing the file", "keeping the journal",
        "checking the exchange", "syncing the directory", "release", "end"};
    return names[static_cast<int>(step)];
}

struct Site {
    Call call;
    int occurrence;  // of this call's name in the run, from 1, as strace counts
    Step step;
    std::string text;
    bool refusalGoesInPlace = false;  // EACCES or EPERM here only turns the write-back to in place
    bool refusalLeavesUnlocked = false;  // EACCES or EPERM here only leaves the directory unlocked
    bool asksNoAtime = false;  // EPERM here only opens again without O_NOATIME (a file of another owner)
};

int ResultFd(const Call& call)
{
    return std::atoi(call.result.c_str());
}

// Walks the clean run's trace and says what each call served.
std::vector<Site> Sites(const std::vector<Call>& calls, const std::string& root)
{
    std::vector<Site> sites;
    std::map<std::string, int> seen;
    Step phase = Step::Startup;
    int readFd = -1, targetFd = -1, newFd = -1, directoryFd = -1, listingFd = -1, writerFd = -1, heldCopy = -1;
    int masterFd = -1;
    bool masterLocked = false;
    std::string lookedUp;  // the name the write-back's lookup asked for
    bool keepingJournal = false;
    int volumeFd = -1;
    std::set<int> clockFds, listingFds;
    std::map<int, size_t> directoryOpens;  // opened to read before the file: the site of each open
    for (const Call& call : calls) {
        Site site{call, ++seen[call.name], phase, Normalised(call, root)};
        site.asksNoAtime = call.name == "openat" && Contains(call.arguments, "O_NOATIME");
        // A directory read through, or a handle that only names a file, is
        // closed with nothing left to lose.
        if (phase != Step::Startup && call.name == "openat" &&
            (Contains(call.arguments, "O_DIRECTORY") || Contains(call.arguments, "O_PATH")))
            listingFds.insert(ResultFd(call));
        // A copy of the directory's descriptor, for reading its entries.
        if (phase != Step::Startup && call.name == "fcntl" && Contains(call.arguments, "F_DUPFD"))
            listingFds.insert(ResultFd(call));
        if (call.name == "close" && listingFds.erase(call.fd) && phase != Step::Startup) {
            site.step = Step::Release;
            if (phase == Step::Durability && call.fd == directoryFd)
                phase = Step::Release;
            sites.push_back(site);
            continue;
        }
        // The path of a notice before the write in place (fusefat's): only
        // its words are lost with it.
        if (phase == Step::Preparing && call.name == "readlink" && Contains(call.arguments, "/proc/self/fd/")) {
            site.step = Step::Release;
            sites.push_back(site);
            continue;
        }
        bool console = (call.name == "write" && (call.fd == 1 || call.fd == 2));
        if (phase == Step::Startup && console)
            phase = Step::ReadOpen;
        if (console) {
            site.step = phase == Step::Startup ? Step::Startup : Step::Console;
            if (Contains(call.arguments, "Official VELK"))
                phase = Step::WriteOpen;
            if (Contains(call.arguments, "Exiting successfully."))
                phase = Step::End;
            sites.push_back(site);
            continue;
        }
        bool openat = call.name == "openat";
        bool ofJournal = Contains(call.arguments, ".velktag-journal");
        bool ofLeftOver = Contains(call.arguments, ".velktag-");
        switch (phase) {
        case Step::ReadOpen:
            // Between the mend's lock and the reader's, what a cut write
            // left is looked for: the journal beside the file, the state
            // directory and the journal in it, the new file and the old one
            // set aside of a replace.
            if (readFd >= 0 && (ofLeftOver || Contains(call.arguments, "/velktag\""))) {
                site.step = Step::JournalFind;
                break;
            }
            // The BBS directory is opened to be locked before the file (a
            // directory opened and then locked, not listed); one that may
            // not be read stays unlocked.
            if (readFd < 0 && openat && Contains(call.arguments, "O_DIRECTORY"))
                directoryOpens[ResultFd(call)] = sites.size();
            if (call.name == "flock" && directoryOpens.count(call.fd))
                sites[directoryOpens[call.fd]].refusalLeavesUnlocked = true;
            // The file is opened as a handle that only names it, then reopened.
            if (openat && Contains(call.arguments, "O_RDONLY") && !Contains(call.arguments, "O_DIRECTORY") &&
                !Contains(call.arguments, "O_PATH"))
                readFd = ResultFd(call);
            // The mend's locks, then the reader's: its record lock, then its
            // shared flock lock, which ends the open.
            if (call.name == "flock" && call.fd == readFd && Contains(call.arguments, "LOCK_SH"))
                phase = Step::Reading;
            break;
        case Step::Reading:
            site.step = Step::Reading;
            // Its locks are let go before its close; a failure there only
            // leaves them to the close.
            if (call.fd == readFd && (Contains(call.arguments, "F_UNLCK") || Contains(call.arguments, "LOCK_UN")))
                site.step = Step::Release;
            if (call.name == "close" && call.fd == readFd) {
                site.step = Step::ReadClose;
                phase = Step::Search;
            }
            break;
        case Step::Search:
            if (openat && (Contains(call.arguments, "\"/etc/") || Contains(call.arguments, "zoneinfo")))
                clockFds.insert(ResultFd(call));
            if ((openat && clockFds.count(ResultFd(call))) || clockFds.count(call.fd)) {
                site.step = Step::Clock;
                if (call.name == "close")
                    clockFds.erase(call.fd);
                break;
            }
            // A master is read after the schedule file, before the clock:
            // its handle that only names it reopened, locked, read and
            // closed as the file is. Finding it is an open to read.
            if (openat && listingFd < 0 && clockFds.empty() && Contains(call.arguments, "\"/proc/self/fd/") &&
                !Contains(call.arguments, "O_PATH"))
                masterFd = ResultFd(call);
            if (masterFd >= 0 && (call.fd == masterFd || (openat && ResultFd(call) == masterFd))) {
                bool unlock = Contains(call.arguments, "F_UNLCK") || Contains(call.arguments, "LOCK_UN");
                site.step = call.name == "close" ? Step::ReadClose
                            : unlock             ? Step::Release
                            : masterLocked       ? Step::Reading
                                                 : Step::ReadOpen;
                masterLocked = masterLocked || call.name == "flock";
                if (call.name == "close")
                    masterFd = -1;
                break;
            }
            // Up to its listing's first read the search finds and opens the
            // directory; then it reads the listing and looks at the bags.
            // The listing is opened through the directory held.
            if (openat && Contains(call.arguments, "\".\"")) {
                listingFd = ResultFd(call);
                site.step = Step::SearchOpen;
            } else if (call.fd == listingFd && call.name == "getdents64") {
                site.step = Step::SearchRead;
            } else if (call.fd == listingFd && call.name == "newfstatat" && !Contains(call.arguments, "\"\"")) {
                site.step = Step::Search;
            } else if (listingFd < 0 || call.fd == listingFd) {
                site.step = Step::SearchOpen;
            }
            break;
        case Step::WriteOpen:
            if (call.name == "newfstatat" && lookedUp.empty() && Contains(call.arguments, "\"")) {
                size_t from = call.arguments.find(", ");
                size_t to = call.arguments.find('"', call.arguments.find('"') + 1);
                lookedUp = call.arguments.substr(from, to + 1 - from);
            }
            if (call.name == "fcntl" && Contains(call.arguments, "F_DUPFD"))
                heldCopy = ResultFd(call);
            // The handle that names the file is reopened as the file.
            if (openat && !Contains(call.arguments, "O_PATH") && !Contains(call.arguments, "O_DIRECTORY"))
                targetFd = ResultFd(call);
            // Once the file is locked both ways, the open is done: the rest
            // is its close.
            if (call.name == "flock" && call.fd == targetFd)
                phase = Step::Preparing;
            break;
        case Step::Preparing:
            if ((openat && Contains(call.arguments, "/proc/self/mountinfo")) ||
                (volumeFd >= 0 && call.fd == volumeFd)) {
                volumeFd = call.name == "close" ? -1 : openat ? ResultFd(call) : volumeFd;
                site.step = Step::Volume;
                break;
            }
            // In place, the first look is whether the name still holds the file.
            if (call.name == "newfstatat" && call.fd == heldCopy && heldCopy >= 0 && !lookedUp.empty() &&
                StartsWith(call.arguments.substr(call.arguments.find(", ")), lookedUp)) {
                site.step = phase = Step::Finishing;
                break;
            }
            if (openat && Contains(call.arguments, ".velktag-")) {
                newFd = ResultFd(call);
                site.refusalGoesInPlace = true;
            } else if (openat && Contains(call.arguments, "O_DIRECTORY")) {
                // The directory opened for its sync goes in place when refused;
                // a listing that tells the stored spelling (opendir's
                // O_NONBLOCK) goes in place when refused too.
                if (directoryFd < 0 && !Contains(call.arguments, "O_NONBLOCK"))
                    directoryFd = ResultFd(call);
                site.refusalGoesInPlace = true;
            }
            // A new file that cannot be locked against others goes in place.
            if ((call.name == "fcntl" || call.name == "flock") && newFd >= 0 && call.fd == newFd)
                site.refusalGoesInPlace = true;
            // Asking the new file's owner, then giving it.
            if ((call.name == "fchown" || call.name == "newfstatat") && newFd >= 0 && call.fd == newFd)
                site.step = Step::OwnerCopy;
            if (call.name == "pwrite64" && call.fd == newFd)
                site.step = phase = Step::Writing;
            // In place, nothing is written before the looks at the file;
            // its capability is asked first, to choose the way.
            if (targetFd >= 0 && call.fd == targetFd && call.name != "fcntl" && call.name != "statx" &&
                !(call.name == "fgetxattr" && Contains(call.arguments, "security.capability")))
                site.step = phase = Step::Finishing;
            if (call.name == "prlimit64")
                site.step = phase = Step::Finishing;
            break;
        case Step::Writing:
            if (call.name != "pwrite64")
                site.step = phase = Step::Identity;
            break;
        case Step::Identity:
            if (call.name == "fsync")
                site.step = phase = Step::Finishing;
            break;
        case Step::Finishing:
            // An exchange is checked before the old file is removed; a
            // plain rename (where the file system cannot exchange) is final.
            if (StartsWith(call.name, "rename") && StartsWith(call.result, "0"))
                phase = Contains(call.arguments, "RENAME_EXCHANGE") ? Step::Checking : Step::Durability;
            // After a look, the journal, then its directory's sync, before
            // the last look and the first byte of the file written.
            if (openat && ofJournal)
                keepingJournal = true;
            // It ends with the last look at the name, or the first byte.
            if (call.name == "pwrite64" || (call.name == "newfstatat" && call.fd == heldCopy))
                keepingJournal = false;
            if (keepingJournal && call.fd != targetFd)
                site.step = Step::JournalKeep;
            // In place, the content goes through a descriptor opened anew.
            if (openat && Contains(call.arguments, "/proc/self/fd/"))
                writerFd = ResultFd(call);
            // The in-place write is on the disk once the file is synced.
            if (call.name == "fsync" && (call.fd == targetFd || call.fd == writerFd))
                phase = Step::Release;
            break;
        case Step::Checking:
            // The old file's removal is the last step that can still put
            // it back.
            site.step = Step::Checking;
            if (call.name == "unlinkat")
                phase = Step::Durability;
            break;
        case Step::Durability:
            if (call.name == "close")
                site.step = Step::Release;
            if (call.name == "close" && call.fd == directoryFd)
                phase = Step::Release;
            break;
        case Step::Release:
            if (openat || call.name != "close")
                site.step = Step::Release;
            break;
        default:
            break;
        }
        sites.push_back(site);
    }
    return sites;
}

// ----------------------------------------------- what must come of a fault

struct ErrorRow {
    const char* name;
    int readOpen;   // the run's number while opening to read
    int writeOpen;  // while opening to write
    int reading;    // while reading
    int writing;    // while writing and finishing the file
    bool device;    // a device failure: it also ends the mail-bag search
};

// The error table of docs/errors.md: first the errors that matter most, then
// the table's other rows.
const ErrorRow Errors[] = {
    {"ENOSPC", 53, 67, 61, 61, false},
    {"EIO", 57, 57, 57, 57, true},
    {"EACCES", 75, 75, 75, 75, false},
    {"EROFS", 70, 70, 70, 70, true},
    {"ENOMEDIUM", 71, 71, 71, 71, true},
    {"EMFILE", 53, 67, 75, 75, false},
    {"EINTR", 0, 0, 0, 0, false},
    // The rest of the table's rows.
    {"EPERM", 75, 75, 75, 75, false},
    {"EDQUOT", 53, 67, 61, 61, false},
    {"ENFILE", 53, 67, 75, 75, false},
    {"ENOMEM", 7, 7, 75, 75, false},
    {"ENXIO", 68, 68, 68, 68, true},
    {"EMEDIUMTYPE", 72, 72, 72, 72, true},
    {"ENAMETOOLONG", 64, 64, 75, 75, false},
    {"EXDEV", 53, 67, 75, 75, false},  // one of "anything else"
};

struct Expectation {
    int number = 0;          // 0: the run completes
    bool fileIsNew = false;  // with a failure report: which content the file must hold
};

Expectation Expect(const Site& site, const ErrorRow& error)
{
    // An interrupted call is made again: nothing is lost by a signal.
    if (std::string(error.name) == "EINTR")
        return {};
    // A lock call refused with EACCES is another process's lock.
    bool lockCall = (site.call.name == "fcntl" && Contains(site.call.arguments, "SETLK")) ||
                    site.call.name == "flock";
    bool lockRefused = lockCall && std::string(error.name) == "EACCES";
    bool refused = std::string(error.name) == "EACCES" || std::string(error.name) == "EPERM";
    switch (site.step) {
    case Step::ReadOpen:
        if ((site.refusalLeavesUnlocked && refused) || (site.asksNoAtime && std::string(error.name) == "EPERM"))
            return {};
        return {lockRefused ? 70 : error.readOpen, false};
    case Step::JournalFind:
        // A journal that may not be looked at is left alone.
        return {refused ? 0 : error.readOpen, false};
    case Step::JournalKeep:
        // Where the journal cannot be kept beside the file (and no state
        // directory is set), the write goes ahead without one.
        return {refused || std::string(error.name) == "EROFS" ? 0 : error.writing, false};
    case Step::Reading:
        return {error.reading, false};
    case Step::ReadClose:
    case Step::Writing:
    case Step::Finishing:
    case Step::Checking:
        return {error.writing, false};
    case Step::SearchOpen:
        // The directory of the search fails as an open for reading does;
        // its listing, once open, fails as a read: only then is 75 the
        // number whatever the error.
        return {error.readOpen, false};
    case Step::SearchRead:
        return {error.device ? error.reading : 75, false};
    case Step::Search:
        // A mail bag that cannot be looked at fails the search, as its
        // listing does.
        return {error.device ? error.reading : 75, false};
    case Step::WriteOpen:
        return {lockRefused ? 70 : error.writeOpen, false};
    case Step::Preparing:
        // A directory that cannot be read or written: the file is written in place.
        if (site.refusalGoesInPlace && refused)
            return {};
        return {error.writing, false};
    case Step::OwnerCopy:
        // An owner that cannot be given sends the write in place; a failing
        // device ends the run.
        return {error.device ? error.writing : 0, false};
    case Step::Identity:
        return {error.device ? error.writing : 0, false};
    case Step::Durability:
        return {error.writing, true};
    default:
        return {};
    }
}

// ------------------------------------------------------------------ jobs

struct Job {
    const Scenario* scenario;
    const Site* site;
    const ErrorRow* error;  // null: kill the process at the call
};

struct Known {
    std::string old, fresh;            // the file before and after a clean run
    std::set<std::string> shortened;   // the new content with a shorter mail-bag list
    std::set<std::string> entries;     // the BBS directory's names
    Identity identity;                 // the schedule file's owner, group, bits and links
    std::vector<Site> sites;
};

struct Tally {
    std::mutex lock;
    int faults = 0, kills = 0, lost = 0, wrong = 0, strays = 0, torn = 0;
    std::vector<std::string> messages;
    void Wrong(const std::string& message)
    {
        ++wrong;
        messages.push_back(message);
    }
};

std::string Describe(const Job& job)
{
    return std::string(job.scenario->name) + ": " + (job.error ? job.error->name : "SIGKILL") + " at " +
           job.site->call.name + " #" + std::to_string(job.site->occurrence) + " (" + StepName(job.site->step) +
           ") " + job.site->text.substr(0, 100);
}

RunResult Traced(const Bbs& bbs, const std::string& log, const std::string& inject)
{
    std::string calls;
    for (const char* name : TracedCalls) {
        if (!calls.empty())
            calls += ',';
        calls += name;
    }
    std::vector<std::string> argv{Timeout, "-k", "5", "60", Strace, "-f", "-qq", "-o", log, "-e", "trace=" + calls,
                                  "-e", "signal=none", "-E", "LD_PRELOAD=" + FaketimeLibrary()};
    if (!inject.empty()) {
        argv.push_back("-e");
        argv.push_back("inject=" + inject);
    }
    argv.push_back(VelktagBinary);
    argv.push_back("/Z1");
    return RunProgram(argv, bbs.env);
}

RunResult Plain(const Bbs& bbs)
{
    std::vector<std::string> env = bbs.env;
    env.push_back("LD_PRELOAD=" + FaketimeLibrary());
    return RunProgram({Timeout, "-k", "5", "60", VelktagBinary, "/Z1"}, env);
}

// The journal of an in-place write, which a kill may leave and the next
// run removes: beside the name the run found, a link's own.
bool IsJournal(const std::string& name, const Scenario& scenario)
{
    std::string journal = "." + std::string(scenario.link ? scenario.link : scenario.schedule) + ".velktag-journal";
    return std::equal(name.begin(), name.end(), journal.begin(), journal.end(),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

bool IsStray(const std::string& name, const Scenario& scenario)
{
    static const std::regex pattern("\\.[A-Za-z.]+\\.velktag-(new|old)");
    return std::regex_match(name, pattern) && StartsWith(name, "." + std::string(scenario.schedule) + ".");
}

// The preloaded faketime keeps two shared memory files per process and
// removes them at exit; a killed process leaves them.
void RemoveClockFiles(const std::string& log)
{
    std::string pid = ReadBytes(log).substr(0, ReadBytes(log).find_first_not_of("0123456789"));
    if (pid.empty())
        return;
    unlink(("/dev/shm/faketime_shm_" + pid).c_str());
    unlink(("/dev/shm/sem.faketime_sem_" + pid).c_str());
}

// faketime cannot make its files for a process whose pid left some behind:
// it then runs without them and makes other calls than the clean run did.
// Killed runs, of this matrix or of anything before it, leave such files.
void RemoveStaleClockFiles()
{
    DIR* shm = opendir("/dev/shm");
    if (shm == nullptr)
        return;
    static const std::regex pattern("(sem\\.faketime_sem_|faketime_shm_)([0-9]+)");
    while (dirent* entry = readdir(shm)) {
        std::cmatch match;
        if (!std::regex_match(entry->d_name, match, pattern))
            continue;
        pid_t owner = static_cast<pid_t>(std::atol(match[2].str().c_str()));
        if (kill(owner, 0) != 0 && errno == ESRCH)
            unlink(("/dev/shm/" + std::string(entry->d_name)).c_str());
    }
    closedir(shm);
}

void RunJob(const Job& job, const Known& known, Tally& tally)
{
    // Other suites on the machine kill processes too, while this one runs.
    RemoveStaleClockFiles();
    Bbs bbs;
    std::string problem;
    if (!SetUp(*job.scenario, bbs, problem)) {
        std::lock_guard<std::mutex> hold(tally.lock);
        tally.Wrong(Describe(job) + ": " + problem);
        return;
    }
    TempDir scratch;
    std::string log = scratch.path + "/trace";
    std::string when = ":when=" + std::to_string(job.site->occurrence);
    std::string inject = job.site->call.name + (job.error ? ":error=" + std::string(job.error->name) : ":signal=SIGKILL") + when;
    RunResult run = Traced(bbs, log, inject);

    std::vector<std::string> problems;
    std::vector<Call> calls = ReadTrace(log);
    bool killed = run.status == 128 + SIGKILL;
    if (killed)
        RemoveClockFiles(log);
    // The call that met the fault must be the one planned.
    const Call* hit = nullptr;
    if (job.error) {
        for (const Call& call : calls)
            if (call.injected)
                hit = &call;
    } else if (killed && !calls.empty()) {
        hit = &calls.back();
    }
    if (hit == nullptr)
        problems.push_back("the fault was never injected");
    else if (Normalised(*hit, bbs.root) != job.site->text)
        problems.push_back("the fault hit another call: " + Normalised(*hit, bbs.root).substr(0, 100));

    std::string after = ReadFromVolume(bbs.file);
    bool exists = access(bbs.file.c_str(), F_OK) == 0;
    bool isOld = exists && after == known.old;
    bool isNew = exists && after == known.fresh;
    bool isShortened = exists && known.shortened.count(after);
    // A kill in the middle of an in-place write may tear the file, as a
    // crash may, and the next run puts it back from the journal; a failure
    // the program sees never tears it.
    bool mayTear = !job.error && job.site->step == Step::Finishing;
    bool torn = false;
    if (!isOld && !isNew && !isShortened) {
        std::lock_guard<std::mutex> hold(tally.lock);
        if (exists && mayTear) {
            torn = true;
            ++tally.torn;
        } else {
            problems.push_back(exists ? "the schedule file is neither the old nor the new content"
                                      : "the schedule file is gone");
            ++tally.lost;
        }
    }
    if (exists && !(IdentityOf(bbs.file) == known.identity))
        problems.push_back("the schedule file's owner, group, bits or links changed");
    if (job.scenario->link && !IsLink(bbs.directory + "/" + job.scenario->link))
        problems.push_back("the symbolic link was replaced");
    if (!job.scenario->master.empty() && ReadBytes(bbs.directory + "/SCHEDULE.MST") != job.scenario->master)
        problems.push_back("the master was written");

    std::set<std::string> entries = Entries(bbs.directory);
    std::set<std::string> extra;
    for (const std::string& name : entries)
        if (!known.entries.count(name))
            extra.insert(name);
    for (const std::string& name : known.entries)
        if (!entries.count(name))
            problems.push_back("the entry " + name + " is gone");
    // The user's home holds the state directory, where a journal goes when
    // the BBS directory refuses it.
    std::set<std::string> beside = Entries(bbs.root);
    beside.erase("HOME");
    if (beside != std::set<std::string>{job.scenario->directory})
        problems.push_back("something was left beside the BBS directory");

    if (job.error) {
        if (run.status != 0)
            problems.push_back("exit status " + std::to_string(run.status));
        Expectation expected = Expect(*job.site, *job.error);
        bool console = job.site->step == Step::Console;
        if (expected.number == 0) {
            if (!console && !run.out.ends_with(Completed))
                problems.push_back("the run should complete");
            // A fault of the search may shorten the mail-bag list; a
            // signal must not: the interrupted call is made again.
            bool mayShorten = job.site->step == Step::Search && std::string(job.error->name) != "EINTR";
            if (!isNew && !(mayShorten && isShortened))
                problems.push_back("a completed run must leave the new content");
        } else {
            std::string report = "Aborting with error " + std::to_string(expected.number) + "\r\n";
            if (!run.out.ends_with(report))
                problems.push_back("expected the failure report for " + std::to_string(expected.number));
            if (Contains(run.out, "Exiting successfully."))
                problems.push_back("success was claimed");
            if (expected.fileIsNew ? !isNew : !isOld)
                problems.push_back(expected.fileIsNew ? "the new content should be in place" : "the old content should stay");
        }
        // A journal that could not be removed after the write troubles no one.
        if (job.site->step == Step::Release)
            std::erase_if(extra, [&](const std::string& name) { return IsJournal(name, *job.scenario); });
        if (!extra.empty())
            problems.push_back("a file was left behind: " + *extra.begin());
    } else {
        // A killed run may leave its new file, by a name that says what it is;
        // the next run must still do its job, remove it saying so, and leave
        // nothing more.
        std::set<std::string> strays;
        for (const std::string& name : extra) {
            if (IsStray(name, *job.scenario))
                strays.insert(name);
            else if (IsJournal(name, *job.scenario))
                continue;
            else
                problems.push_back("an unknown file was left behind: " + name);
        }
        RunResult next = Plain(bbs);
        std::string tagged = ReadFromVolume(bbs.file);
        if (next.status != 0 || tagged != known.fresh)
            problems.push_back(torn ? "the next run did not put the torn file back and tag it"
                                    : "the next run did not leave the new content");
        if (isOld && !next.out.ends_with(Completed))
            problems.push_back("the next run did not complete");
        for (const std::string& name : Entries(bbs.directory))
            if (!known.entries.count(name))
                problems.push_back("the next run left a file behind: " + name);
        if (!strays.empty() && !Contains(next.err, "removed " + bbs.directory + "/." + job.scenario->schedule))
            problems.push_back("the next run removed what the killed one left without a word: " + next.err);
        std::lock_guard<std::mutex> hold(tally.lock);
        tally.strays += static_cast<int>(strays.size());
    }

    std::lock_guard<std::mutex> hold(tally.lock);
    ++(job.error ? tally.faults : tally.kills);
    for (const std::string& problem : problems)
        tally.Wrong(Describe(job) + ": " + problem + "\n    output: " +
                    std::regex_replace(run.out.substr(run.out.size() > 60 ? run.out.size() - 60 : 0),
                                       std::regex("\r\n"), "|"));
}

// strace counts a call's occurrences from before the program starts, where
// it shows nothing (its own child writes once before it starts the
// program). A delay marks the call it hits without changing the run, so it
// tells how far the count of each call is ahead of the trace.
bool Calibrate(const Scenario& scenario, std::vector<Site>& sites)
{
    std::map<std::string, int> offsets;
    for (const Site& site : sites)
        offsets[site.call.name] = -1;
    for (auto& [name, offset] : offsets) {
        for (int when = 1; when <= 8 && offset < 0; ++when) {
            Bbs bbs;
            std::string problem;
            if (!SetUp(scenario, bbs, problem)) {
                std::fprintf(stderr, "fault matrix: %s\n", problem.c_str());
                return false;
            }
            TempDir scratch;
            Traced(bbs, scratch.path + "/trace", name + ":delay_exit=1:when=" + std::to_string(when));
            std::string text = ReadBytes(scratch.path + "/trace");
            int seen = 0;
            size_t start = 0;
            while (start < text.size() && offset < 0) {
                size_t end = text.find('\n', start);
                std::string line = text.substr(start, end - start);
                Call call;
                if (ParseLine(line, call) && call.name == name) {
                    ++seen;
                    if (Contains(line, "(DELAYED)"))
                        offset = when - seen;
                }
                start = end == std::string::npos ? text.size() : end + 1;
            }
        }
        if (offset < 0) {
            std::fprintf(stderr, "fault matrix: cannot tell how strace counts %s\n", name.c_str());
            return false;
        }
    }
    for (Site& site : sites)
        site.occurrence += offsets[site.call.name];
    return true;
}

// The clean run under the same tracing: its trace and its new content.
bool Learn(const Scenario& scenario, Known& known)
{
    Bbs bbs;
    std::string problem;
    if (!SetUp(scenario, bbs, problem)) {
        std::fprintf(stderr, "fault matrix: %s\n", problem.c_str());
        return false;
    }
    known.old = ReadFromVolume(bbs.file);
    known.entries = Entries(bbs.directory);
    known.identity = IdentityOf(bbs.file);
    TempDir scratch;
    RunResult run = Traced(bbs, scratch.path + "/trace", "");
    known.fresh = ReadFromVolume(bbs.file);
    if (run.status != 0 || !run.out.ends_with(Completed) || known.fresh == known.old) {
        std::fprintf(stderr, "fault matrix: the clean run of %s failed:\n%s%s\n", scenario.name, run.out.c_str(),
                     run.err.c_str());
        return false;
    }
    known.sites = Sites(ReadTrace(scratch.path + "/trace"), bbs.root);
    if (!Calibrate(scenario, known.sites))
        return false;

    // A fault in the mail-bag search may leave items out of the list.
    size_t start = known.fresh.find(" .B");
    size_t end = known.fresh.find(' ', start + 3);
    std::string list = known.fresh.substr(start + 3, end - start - 3);
    std::vector<std::string> items;
    for (size_t at = 0; !list.empty() && at <= list.size();) {
        size_t bar = list.find('|', at);
        items.push_back(list.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        at = bar == std::string::npos ? list.size() + 1 : bar + 1;
    }
    for (unsigned kept = 0; kept < (1u << items.size()) - 1; ++kept) {
        std::string fewer;
        for (size_t i = 0; i < items.size(); ++i)
            if (kept & (1u << i))
                fewer += (fewer.empty() ? "" : "|") + items[i];
        std::string shortened = known.fresh;
        for (size_t at = shortened.find(" .B" + list + " "); at != std::string::npos;
             at = shortened.find(" .B" + list + " ", at + 1))
            shortened.replace(at, list.size() + 4, " .B" + fewer + " ");
        known.shortened.insert(shortened);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // "--plan" lists the calls of the clean runs and their steps, and stops.
    bool planOnly = argc > 1 && std::string(argv[1]) == "--plan";
    unsigned workers = argc > 1 && !planOnly ? static_cast<unsigned>(std::atoi(argv[1])) : 8;
    if (FaketimeLibrary().empty() || access(Strace.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "fault matrix: needs strace and faketime (scripts/install-deps.sh)\n");
        return 1;
    }

    RemoveStaleClockFiles();
    std::vector<Scenario> scenarios = Scenarios();
    std::vector<Known> known(scenarios.size());
    std::vector<Job> jobs;
    std::set<std::string> calls;
    for (size_t s = 0; s < scenarios.size(); ++s) {
        if (!Learn(scenarios[s], known[s]))
            return 1;
        for (const Site& site : known[s].sites) {
            if (planOnly)
                std::printf("%s: %-22s %s #%d %s\n", scenarios[s].name, StepName(site.step), site.call.name.c_str(),
                            site.occurrence, site.text.substr(0, 90).c_str());
            if (site.step == Step::Startup || site.step == Step::End)
                continue;
            calls.insert(site.call.name);
            for (const ErrorRow& error : Errors)
                jobs.push_back({&scenarios[s], &site, &error});
            jobs.push_back({&scenarios[s], &site, nullptr});
        }
    }

    if (planOnly)
        return 0;
    Tally tally;
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w)
        pool.emplace_back([&] {
            for (size_t i = next++; i < jobs.size(); i = next++) {
                size_t s = 0;
                while (&scenarios[s] != jobs[i].scenario)
                    ++s;
                RunJob(jobs[i], known[s], tally);
            }
        });
    for (std::thread& worker : pool)
        worker.join();

    for (const std::string& message : tally.messages)
        std::printf("WRONG %s\n", message.c_str());
    std::string callList;
    for (const std::string& call : calls)
        callList += (callList.empty() ? "" : " ") + call;
    std::printf("fault matrix: calls injected: %s\n", callList.c_str());
    std::printf("fault matrix: %d faults injected, %d kill points, %d stray files left by kills, "
                "%d files torn by kills in place (each put back by the next run), %d wrong outcomes, %d files lost\n",
                tally.faults, tally.kills, tally.strays, tally.torn, tally.wrong, tally.lost);
    return tally.wrong == 0 && tally.lost == 0 ? 0 : 1;
}
