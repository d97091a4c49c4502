// Which file the real binary tags, for every way the operator may name the
// BBS directory: the host's spelling first, the DOS rules only for what the
// host does not have as spelt, and nothing guessed between two candidates.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "test_support.h"

namespace {

// The ways of naming the directory that a case is run in.
enum Form : unsigned {
    Absolute = 1,  // QXPATH=/tmp/VT.../where/qxpath
    Relative = 2,  // in where: QXPATH=qxpath
    Dot = 4,       // in where/qxpath: QXPATH=.
    Drive = 8,     // QXDRIVE_D the root: QXPATH=D:\where\qxpath
    AllForms = Absolute | Relative | Dot | Drive,
    // The Dot form enters where/qxpath exactly as spelt, so a case whose spelling the host does
    // not have cannot be set up in it.
    NoDot = Absolute | Relative | Drive,
};

// One row is run once for each Form bit set in forms, every time in a fresh tree. tagged decides
// what is checked: when it is empty the run must end with error, otherwise error is not looked at
// and bags is.
struct NameCase {
    const char* what;
    std::vector<std::string> tree;  // below the root: "x/" a directory, a name from "mbag" on a mail bag
    std::string where;              // the operator's working directory, below the root
    std::string qxpath;             // as written in where, "/" between parts
    std::string tagged;             // the file tagged, below the root; empty: none
    int error;                      // when none is tagged
    std::string bags;               // the .B list of the tagged file
    unsigned forms;
};

// 60 + 1 + 60 + 1 + 20 = 142 characters, so the length is past 129 before the root or the file
// name is added. It has to stay above nameCases: objects at namespace scope are initialised in the
// order of their definition, and the table is built from this one.
const std::string LongPath = std::string(60, 'l') + "/" + std::string(60, 'm') + "/" + std::string(20, 'n');

// Parts of "ABCDEFGH", none of them there: "C:", "\ABCDEFGH" each and
// "\SCHEDULE.BBS" make 123 characters for 12 of them and 132 for 13.
std::string MissingParts(int count)
{
    // The first part carries no slash, so the loop starts at 1; a count of 0 would still give one
    // part.
    std::string path = "ABCDEFGH";
    for (int i = 1; i < count; ++i)
        path += "/ABCDEFGH";
    return path;
}

const std::vector<NameCase> nameCases = {
    {"another node beside it", {"node_directory_1/SCHEDULE.BBS", "node_directory_1/MBAG001.COM",
      "node_directory_2/SCHEDULE.BBS", "node_directory_2/MBAG002.COM"},
     "", "node_directory_2", "node_directory_2/SCHEDULE.BBS", 0, "002", AllForms},
    {"the lower-case one of two spellings", {"bbs/SCHEDULE.BBS", "BBS/SCHEDULE.BBS"},
     "", "bbs", "bbs/SCHEDULE.BBS", 0, "", AllForms},
    {"the upper-case one of two spellings", {"bbs/SCHEDULE.BBS", "BBS/SCHEDULE.BBS"},
     "", "BBS", "BBS/SCHEDULE.BBS", 0, "", AllForms},
    {"bbs.old beside bbs.older", {"bbs.old/SCHEDULE.BBS", "bbs.older/SCHEDULE.BBS"},
     "", "bbs.old", "bbs.old/SCHEDULE.BBS", 0, "", AllForms},
    {"bbs.older beside bbs.old", {"bbs.old/SCHEDULE.BBS", "bbs.older/SCHEDULE.BBS"},
     "", "bbs.older", "bbs.older/SCHEDULE.BBS", 0, "", AllForms},
    {"dated copies", {"backups-2026-12-01/SCHEDULE.BBS", "backups-2026-12-02/SCHEDULE.BBS"},
     "", "backups-2026-12-02", "backups-2026-12-02/SCHEDULE.BBS", 0, "", AllForms},
    {"an editor's backup beside the file", {"bbs/Schedule.bbs", "bbs/SCHEDULE.BBS~"},
     "", "bbs", "bbs/Schedule.bbs", 0, "", AllForms},
    {"an editor's backup alone", {"bbs/SCHEDULE.BBS~"}, "", "bbs", "", 53, "", AllForms},
    {"SCHEDULE.BBS spelt so beside schedule.bbs", {"bbs/schedule.bbs", "bbs/SCHEDULE.BBS"},
     "", "bbs", "bbs/SCHEDULE.BBS", 0, "", AllForms},
    {"Schedule.bbs beside schedule.BBS", {"bbs/Schedule.bbs", "bbs/schedule.BBS"}, "", "bbs", "", 53, "", AllForms},
    {"a typo past the eighth character", {"verylongdirectoryname/SCHEDULE.BBS"},
     "", "verylongdirectorynamX", "", 76, "", NoDot},
    {"case only", {"srv/bbs/SCHEDULE.BBS", "srv/bbs/MBAG001.COM"}, "", "SRV/BBS", "srv/bbs/SCHEDULE.BBS", 0, "001",
     NoDot},
    {"two candidates for a DOS spelling", {"Bbs/SCHEDULE.BBS", "bBS/SCHEDULE.BBS"}, "", "BBS", "", 76, "", NoDot},
    {"the spelling's 8.3 cut", {"longdirn.ame/SCHEDULE.BBS", "longdirn.ame/MBAG001.COM"},
     "", "LONGDIRNAME", "longdirn.ame/SCHEDULE.BBS", 0, "001", NoDot},
    {"no host name is cut", {"longdirname/SCHEDULE.BBS"}, "", "LONGDIRN.AME", "", 76, "", NoDot},
    {"a hidden directory", {".dosemu/drive_c/BBS/SCHEDULE.BBS", ".dosemu/drive_c/BBS/MBAG001.COM"},
     "", ".dosemu/drive_c/BBS", ".dosemu/drive_c/BBS/SCHEDULE.BBS", 0, "001", AllForms},
    {"a relative path inside a hidden directory",
     {".dosemu/drive_c/BBS/SCHEDULE.BBS", ".dosemu/drive_c/BBS/MBAG001.COM"},
     ".dosemu", "drive_c/BBS", ".dosemu/drive_c/BBS/SCHEDULE.BBS", 0, "001", AllForms},
    {"a dotted directory", {"my.bbs.d/SCHEDULE.BBS", "my.bbs.d/mbag001.com"},
     "", "my.bbs.d", "my.bbs.d/SCHEDULE.BBS", 0, "001", AllForms},
    {"a path longer than 129 characters", {LongPath + "/SCHEDULE.BBS", LongPath + "/MBAG001.COM"},
     "", LongPath, LongPath + "/SCHEDULE.BBS", 0, "001", AllForms},
    {"a character DOS refuses", {"a+b/SCHEDULE.BBS", "a+b/MBAG001.COM"}, "", "a+b", "a+b/SCHEDULE.BBS", 0, "001",
     AllForms},
    {"a character DOS refuses, case ignored", {"a+b/SCHEDULE.BBS"}, "", "A+B", "a+b/SCHEDULE.BBS", 0, "", NoDot},
    {"a missing part DOS refuses", {"a+b/SCHEDULE.BBS"}, "", "c+d", "", 64, "", NoDot},
    {"a character DOS refuses below a missing directory", {}, "", "NOPE/A+B", "", 64, "", NoDot},
    {"a star below a missing directory", {}, "", "NOPE/A*B", "", 64, "", NoDot},
    {"a question mark below a missing directory", {}, "", "NOPE/A?B", "", 64, "", NoDot},
    {"a semicolon below a missing directory", {}, "", "NOPE/A;B", "", 64, "", NoDot},
    {"a second dot below a missing directory", {}, "", "NOPE/A.B.C", "", 64, "", NoDot},
    {"a part too long below a missing directory", {}, "", "NOPE/LONGDIRNAME.X", "", 64, "", NoDot},
    {"a character DOS refuses below a file", {"file.txt"}, "", "file.txt/A+B", "", 64, "", NoDot},
    {"a part there as spelt keeps its host rule", {"a+b/SCHEDULE.BBS"}, "", "a+b/NOPE", "", 76, "", NoDot},
    {"a missing path of 123 DOS characters", {}, "", MissingParts(12), "", 76, "", NoDot},
    {"a missing path of 132 DOS characters: measured before any part", {}, "", MissingParts(13), "", 64, "",
     NoDot},
    {"only DOS names are mail bags",
     {"bbs/SCHEDULE.BBS", "bbs/MBAG004.COMX", "bbs/MBAG0.COM.BAK", "bbs/MBAGXXXXX.COM", "bbs/mbag001.com",
      "bbs/.MBAG002.COM"},
     "", "bbs", "bbs/SCHEDULE.BBS", 0, "001", AllForms},
};

// Looks at the last part of the path only. It is wider than the program's own rule and also takes
// names that must not be listed, such as .MBAG002.COM, since those files need no schedule content
// either.
bool IsMailBag(const std::string& path)
{
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    std::string name = path.substr(path.rfind('/') + 1);
    for (char& c : name)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    // Position 1 lets the leading dot of .MBAG002.COM through; npos, when MBAG is not found, is
    // far above 1.
    return name.find("MBAG") <= 1;
}

// Makes the tree; every schedule file names a node of its own.
std::map<std::string, std::string> MakeTree(const std::string& root, const std::vector<std::string>& tree)
{
    std::map<std::string, std::string> schedules;
    for (const std::string& entry : tree) {
        // Each slash ends one parent: srv/bbs/SCHEDULE.BBS makes srv, then srv/bbs. For a parent
        // that an earlier entry made, mkdir fails and changes nothing, so its result is not looked
        // at.
        for (size_t slash = entry.find('/'); slash != std::string::npos; slash = entry.find('/', slash + 1))
            mkdir((root + "/" + entry.substr(0, slash)).c_str(), 0755);
        if (entry.back() == '/')
            continue;
        // The number is the count of schedule files so far, Node 0 for the first and Node 1 for
        // the second, so content taken from the wrong file shows in the comparison.
        std::string content = IsMailBag(entry) ? "bag" : "NAME=Node " + std::to_string(schedules.size()) + "\r\n" + Settings;
        WriteBytes(root + "/" + entry, content);
        if (!IsMailBag(entry))
            schedules[entry] = content;
    }
    return schedules;
}

// Works out what the tagged file must hold from its content before the run. The stamps are fixed
// and fit only a run on Day: .J91074 is day 74 of 1991, 31 + 28 + 15.
std::string Tagged(const std::string& schedule, const std::string& bags)
{
    std::string name = schedule.substr(5, schedule.find('\r') - 5);
    std::string tag = "~VELK Zone 1/919 - .J91074 .E1534 .B" + bags + " \xAE" "Raleigh\xAF";
    // The tag follows 61 characters of name: Node 0 has 6 and gets 55 blanks. A name longer than
    // 61 would wrap the unsigned subtraction.
    return "NAME=" + name + std::string(61 - name.size(), ' ') + tag + "\r\n" + Settings;
}

std::string Joined(const std::string& where, const std::string& path, char separator)
{
    std::string joined = where.empty() ? path : where + "/" + path;
    // Slashes from both arguments are replaced: .dosemu and drive_c/BBS become .dosemu\drive_c\BBS
    // for a drive path.
    for (char& c : joined)
        if (c == '/')
            c = separator;
    return joined;
}

struct Naming {
    const char* form;
    std::string cwd;
    std::vector<std::string> env;
};

// Absolute and Drive start in the host's root directory, so where has to be part of their path;
// Relative and Dot leave it to the working directory.
Naming NamingOf(const NameCase& c, Form form, const std::string& root)
{
    std::string where = c.where.empty() ? root : root + "/" + c.where;
    switch (form) {
    case Absolute:
        return {"absolute", "/", {"QXPATH=" + root + "/" + Joined(c.where, c.qxpath, '/')}};
    case Relative:
        return {"relative", where, {"QXPATH=" + c.qxpath}};
    case Dot:
        return {"dot", where + "/" + c.qxpath, {"QXPATH=."}};
    default:
        return {"drive", "/", {"QXDRIVE_D=" + root, "QXPATH=D:\\" + Joined(c.where, c.qxpath, '\\')}};
    }
}

TEST(RunNamesBothHosts, TheNamedFileAndNoOtherIsTagged)
{
    for (const NameCase& c : nameCases) {
        for (Form form : {Absolute, Relative, Dot, Drive}) {
            if ((c.forms & form) == 0 || (form == Drive && !DrivesFromEnvironment()))
                continue;
            TempDir root;
            std::map<std::string, std::string> schedules = MakeTree(root.path, c.tree);
            Naming run = NamingOf(c, form, root.path);
            ScopedWorkingDirectory cwd;
            cwd.Change(run.cwd);
            RunResult result = RunVelktagOn(Day, {"/Z1"}, run.env);
            std::string context = std::string(c.what) + ", " + run.form;
            if (c.tagged.empty()) {
                EXPECT_EQ(result.out, "\r\nAborting with error " + std::to_string(c.error) + "\r\n") << context;
            } else {
                // The blank and \xAE close the list, so a bag too many fails like a missing one:
                // .B001|002 does not match an expected 001.
                EXPECT_NE(result.out.find(".B" + c.bags + " \xAE"), std::string::npos) << context << result.out;
                EXPECT_NE(result.out.find("Exiting successfully."), std::string::npos) << context << result.out;
            }
            // Every schedule file of the tree is read again, not just the tagged one. With tagged
            // empty no path equals it, so each must be unchanged.
            for (const auto& [path, content] : schedules) {
                std::string expected = path == c.tagged ? Tagged(content, c.bags) : content;
                EXPECT_EQ(ReadBytes(root.path + "/" + path), expected) << context << ": " << path;
            }
        }
    }
}

}  // namespace
