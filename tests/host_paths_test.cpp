// The lookup of completed DOS names on the case-sensitive host.
#include "host/host_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host_fixture.h"

namespace {

// Host entries below drive C, spelt as a host would spell them.
void MakeLookUpTree(const HostDrive& drive)
{
    // The spellings differ on purpose: BBS matches a DOS name as it stands, bbs2 matches once
    // lowered, and Mixed matches neither way. The name longdirname is too long for eight
    // characters and has to be cut, and .hidden has no DOS form.
    for (const char* directory : {"BBS", "bbs2", "Mixed", "longdirname", "twin", "lower", "cut", ".hidden"})
        MakeDirectory(drive.At(directory));
    // Each file holds its own path as content. The pairs in twin and lower differ in case alone,
    // so this tree needs a case-sensitive file system.
    for (const char* file : {"BBS/SCHEDULE.BBS", "bbs2/schedule.bbs", "Mixed/Schedule.Bbs", "longdirname/x.txt",
                             "twin/Schedule.bbs", "twin/SChedule.bbs", "lower/Schedule.bbs",
                             "lower/schedule.bbs", "cut/schedule.bbsx", "file.txt", ".hidden/x"})
        WriteBytes(drive.At(file), file);
    // A relative link target is resolved from the directory of the link, so this one leads to the
    // BBS directory beside it.
    MakeLink("BBS", drive.At("linkdir"));
    // The target is relative to BBS, where the link itself lies, so it needs no directory part.
    MakeLink("SCHEDULE.BBS", drive.At("BBS/LINK.BBS"));
    MakeLink("nowhere", drive.At("BBS/DANGLING.BBS"));
}

// One lookup by HostPathOf with its expected result. The error decides how the row is checked: a
// path is compared after DosOk, and for any other error the output must be left alone.
struct LookUpCase {
    std::string name;
    bool lastMayBeMissing;
    uint16_t error;
    // Empty in a row with DosOk it means the root itself; in a row with an error it is not used.
    std::string expected;  // below drive C's root
    const char* rule;
};

void PrintTo(const LookUpCase& c, std::ostream* out)
{
    *out << c.name << " (" << c.rule << ")";
}

// The name longdirname is cut to its first eight characters and the next three, LONGDIRN.AME, and
// the extension bbsx to BBS. In twin neither file is spelt all in capitals or all in lower case,
// so both come from a scan, and SChedule.bbs wins because 'C' sorts before 'c' in ASCII.
const std::vector<LookUpCase> lookUpCases = {
    {"C:\\BBS\\SCHEDULE.BBS", false, DosOk, "BBS/SCHEDULE.BBS", "spelt as given"},
    {"C:\\BBS2\\SCHEDULE.BBS", false, DosOk, "bbs2/schedule.bbs", "spelt in lower case"},
    {"C:\\MIXED\\SCHEDULE.BBS", false, DosOk, "Mixed/Schedule.Bbs", "found by a scan"},
    {"C:\\LONGDIRN.AME\\X.TXT", false, DosOk, "longdirname/x.txt", "a long host name by its cut form"},
    {"C:\\CUT\\SCHEDULE.BBS", false, DosOk, "cut/schedule.bbsx", "a long extension by its cut form"},
    {"C:\\TWIN\\SCHEDULE.BBS", false, DosOk, "twin/SChedule.bbs", "of two with one form the lowest"},
    {"C:\\LOWER\\SCHEDULE.BBS", false, DosOk, "lower/schedule.bbs", "lower case before a scan"},
    {"C:\\LINKDIR\\SCHEDULE.BBS", false, DosOk, "linkdir/SCHEDULE.BBS", "a link to a directory"},
    {"C:\\BBS\\LINK.BBS", false, DosOk, "BBS/LINK.BBS", "a link to a file"},
    {"C:\\", false, DosOk, "", "the root"},
    {"C:\\BBS", false, DosOk, "BBS", "a directory as last part"},
    {"C:\\BBS\\MISSING.BBS", false, DosFileNotFound, "", "a missing last part"},
    {"C:\\BBS\\MISSING.BBS", true, DosOk, "BBS/MISSING.BBS", "a missing last part that may be"},
    {"C:\\BBS2\\NEW.BBS", true, DosOk, "bbs2/NEW.BBS", "a new entry gets the DOS spelling"},
    {"C:\\BBS\\DANGLING.BBS", false, DosFileNotFound, "", "a link to nothing"},
    {"C:\\NOPE\\SCHEDULE.BBS", false, DosPathNotFound, "", "a missing directory"},
    {"C:\\NOPE\\SCHEDULE.BBS", true, DosPathNotFound, "", "a missing directory for a create"},
    {"C:\\BBS\\NOPE\\DEEPER\\X", false, DosPathNotFound, "", "a missing directory further down"},
    {"C:\\FILE.TXT\\X", false, DosPathNotFound, "", "a file as directory part"},
    {"C:\\HIDDEN\\X", false, DosPathNotFound, "", "an entry without DOS form"},
    {"C:\\BBS\\LINK.BBS\\X", false, DosPathNotFound, "", "a link to a file as directory part"},
    {"E:\\X", false, DosInvalidDrive, "", "an unmapped drive"},
    {"BBS\\X", false, DosBadName, "", "not a completed name"},
};

// GoogleTest builds a new fixture for each row, so each lookup starts with its own temporary drive
// and tree.
class HostLookUpTest : public ::testing::TestWithParam<LookUpCase> {
protected:
    void SetUp() override { MakeLookUpTree(drive); }
    HostDrive drive;
};

TEST_P(HostLookUpTest, FindsTheHostEntry)
{
    const LookUpCase& c = GetParam();
    // A marker that no lookup produces, to show that a failed call does not write to its output.
    std::string hostPath = "untouched";
    DosStatus status = HostPathOf(c.name, c.lastMayBeMissing, hostPath);
    EXPECT_EQ(status.error, c.error) << c.rule;
    // The root is compared through root.path, since At with an empty string would add a slash at
    // the end.
    if (c.error == DosOk)
        EXPECT_EQ(hostPath, c.expected.empty() ? drive.root.path : drive.At(c.expected)) << c.rule;
    else
        EXPECT_EQ(hostPath, "untouched") << c.rule;
}

INSTANTIATE_TEST_SUITE_P(Parts, HostLookUpTest, ::testing::ValuesIn(lookUpCases));

TEST(HostLookUp, TellsWhatItFoundAtTheLastPart)
{
    HostDrive drive;
    MakeLookUpTree(drive);
    std::string hostPath;
    HostEntry entry;
    ASSERT_FALSE(DosFailed(HostLookUp("C:\\BBS\\LINK.BBS", false, hostPath, entry)));
    EXPECT_TRUE(entry.exists);
    EXPECT_TRUE(entry.symbolicLink);
    // The entry's info describes the file behind the link, while symbolicLink tells that a link
    // was passed; the link's own mode would not be that of a regular file.
    EXPECT_TRUE(S_ISREG(entry.info.st_mode));
    ASSERT_FALSE(DosFailed(HostLookUp("C:\\BBS", false, hostPath, entry)));
    EXPECT_FALSE(entry.symbolicLink);
    EXPECT_TRUE(S_ISDIR(entry.info.st_mode));
    // The call succeeds although nothing is there, so a caller has to read exists to tell a new
    // name from a found one.
    ASSERT_FALSE(DosFailed(HostLookUp("C:\\BBS\\NEW.BBS", true, hostPath, entry)));
    EXPECT_FALSE(entry.exists);
}

struct DriveRootCase {
    std::string value;   // QXDRIVE_D below the test's tree, or as it is when absolute
    uint16_t error;      // for "D:\X"
};

TEST(HostLookUp, DriveRootMustBeADirectory)
{
    // The constructor unmaps the other drives, so drive D exists here just through the values set
    // in the loop.
    HostDrive drive;
    MakeDirectory(drive.At("DRIVED"));
    WriteBytes(drive.At("DRIVED/X"), "x");
    WriteBytes(drive.At("plain"), "x");
    const std::vector<DriveRootCase> cases = {
        {drive.At("DRIVED"), DosOk},
        {drive.At("DRIVED") + "///", DosOk},
        {drive.At("NOWHERE"), DosInvalidDrive},
        {drive.At("plain"), DosInvalidDrive},
        {"DRIVED", DosInvalidDrive},
        {"/tmp/" + std::string(300, 'x'), DosBadName},
    };
    for (const DriveRootCase& c : cases) {
        // The value goes into the environment unchanged. The relative "DRIVED" is therefore
        // refused although a directory of that name lies in the tree, and the name of 300
        // characters, above the usual limit of 255, gives DosBadName.
        drive.environment.Set("QXDRIVE_D", c.value);
        std::string hostPath;
        EXPECT_EQ(HostPathOf("D:\\X", false, hostPath).error, c.error) << c.value;
        if (c.error == DosOk) {
            // The same path is expected for the value with three slashes at its end, so those must
            // be dropped before the name is joined on.
            EXPECT_EQ(hostPath, drive.At("DRIVED/X"));
        }
        // The bare root has no part to look up, yet it must report the same error, so the root
        // itself has to be checked.
        EXPECT_EQ(HostPathOf("D:\\", false, hostPath).error, c.error) << c.value;
    }
}

TEST(HostDriveRoot, MapsDrivesByEnvironment)
{
    HostDrive drive;
    // HostDrive has mapped C to its tree, which must be undone to see the default. Drive C falls
    // back to "/" when unset or empty, whereas an unset D gives an empty string, meaning no drive.
    drive.environment.Unset("QXDRIVE_C");
    EXPECT_EQ(HostDriveRoot('C'), "/");
    EXPECT_EQ(HostDriveRoot('c'), "/");
    EXPECT_EQ(HostDriveRoot('D'), "");
    drive.environment.Set("QXDRIVE_D", "/srv/dos/");
    EXPECT_EQ(HostDriveRoot('d'), "/srv/dos");
    drive.environment.Set("QXDRIVE_C", "/");
    // The slash at the end is dropped from "/srv/dos/" but must stay here, where it is the whole
    // path.
    EXPECT_EQ(HostDriveRoot('C'), "/");
    drive.environment.Set("QXDRIVE_C", "");
    EXPECT_EQ(HostDriveRoot('C'), "/");
    EXPECT_EQ(HostDriveRoot('1'), "");
}

// Looking the same directory up again must follow the host when it changes
// between lookups.
TEST(HostLookUp, FollowsDirectoriesThatChange)
{
    HostDrive drive;
    MakeLookUpTree(drive);
    std::string hostPath;
    ASSERT_FALSE(DosFailed(HostPathOf("C:\\MIXED\\SCHEDULE.BBS", false, hostPath)));
    // The new name has another DOS form, so nothing in the root answers to MIXED any more, and a
    // result kept from the first lookup would show as a wrong success.
    ASSERT_EQ(std::rename(drive.At("Mixed").c_str(), drive.At("gone.dir").c_str()), 0);
    EXPECT_EQ(HostPathOf("C:\\MIXED\\SCHEDULE.BBS", false, hostPath).error, DosPathNotFound);

    // The directory returns in a spelling that matches directly, so the earlier path with Mixed
    // must not be used again.
    MakeDirectory(drive.At("MIXED"));
    WriteBytes(drive.At("MIXED/SCHEDULE.BBS"), "new");
    ASSERT_FALSE(DosFailed(HostPathOf("C:\\MIXED\\SCHEDULE.BBS", false, hostPath)));
    EXPECT_EQ(hostPath, drive.At("MIXED/SCHEDULE.BBS"));
    ASSERT_EQ(unlink(drive.At("MIXED/SCHEDULE.BBS").c_str()), 0);
    EXPECT_EQ(HostPathOf("C:\\MIXED\\SCHEDULE.BBS", false, hostPath).error, DosFileNotFound);
    // The same DOS name now belongs to a host file spelt differently, and the answer must change
    // from missing to this spelling.
    WriteBytes(drive.At("MIXED/schedule.bbs"), "lower");
    ASSERT_FALSE(DosFailed(HostPathOf("C:\\MIXED\\SCHEDULE.BBS", false, hostPath)));
    EXPECT_EQ(hostPath, drive.At("MIXED/schedule.bbs"));
}

TEST(HostLookUp, SameDosNameOnAnotherDriveRoot)
{
    HostDrive first;
    HostDrive second;
    MakeDirectory(first.At("bbs"));
    MakeDirectory(second.At("Bbs"));
    WriteBytes(first.At("bbs/SCHEDULE.BBS"), "1");
    WriteBytes(second.At("Bbs/SCHEDULE.BBS"), "2");
    std::string hostPath;
    // The constructor of second has pointed drive C at its own tree, so it must be set back first.
    // Destruction runs in reverse, so second restores the root of first, and first then restores
    // the value from before the test.
    first.environment.Set("QXDRIVE_C", first.root.path);
    ASSERT_FALSE(DosFailed(HostPathOf("C:\\BBS\\SCHEDULE.BBS", false, hostPath)));
    EXPECT_EQ(hostPath, first.At("bbs/SCHEDULE.BBS"));
    // The DOS name stays the same while the root changes. The directory is bbs in one tree and Bbs
    // in the other, so a path remembered by DOS name alone would be wrong.
    first.environment.Set("QXDRIVE_C", second.root.path);
    ASSERT_FALSE(DosFailed(HostPathOf("C:\\BBS\\SCHEDULE.BBS", false, hostPath)));
    EXPECT_EQ(hostPath, second.At("Bbs/SCHEDULE.BBS"));
}

// A directory that an ordinary user may search but not read: a name spelt
// as the host spells it is found without reading the directory, one that
// needs a scan is refused.
TEST(HostLookUp, ScansOnlyWhenTheSpellingMisses)
{
    HostDrive drive;
    // The user nobody has to pass through the root to reach the directories below it.
    ASSERT_EQ(chmod(drive.root.path.c_str(), 0755), 0);
    // Mode 0711 lets others pass through but not list the names.
    MakeDirectory(drive.At("sealed"), 0711);
    WriteBytes(drive.At("sealed/SCHEDULE.BBS"), "x");
    WriteBytes(drive.At("sealed/other.bbs"), "x");
    WriteBytes(drive.At("sealed/Mixed.Bbs"), "x");
    MakeDirectory(drive.At("closed"), 0700);
    WriteBytes(drive.At("closed/SCHEDULE.BBS"), "x");

    // Declared after the tree is made, since creating it needs the superuser, and destroyed before
    // drive, so that the tree is removed as the superuser again.
    AsNobody nobody;
    std::string hostPath;
    EXPECT_EQ(HostPathOf("C:\\SEALED\\SCHEDULE.BBS", false, hostPath).error, DosOk);
    EXPECT_EQ(HostPathOf("C:\\SEALED\\OTHER.BBS", false, hostPath).error, DosOk);
    // Neither MIXED.BBS nor mixed.bbs exists, so a scan is needed and the directory cannot be
    // read. The answer must be a refusal, not a missing file.
    EXPECT_EQ(HostPathOf("C:\\SEALED\\MIXED.BBS", false, hostPath).error, DosAccessDenied);
    EXPECT_EQ(HostPathOf("C:\\CLOSED\\SCHEDULE.BBS", false, hostPath).error, DosAccessDenied);
}

// A directory walked to once is found again without reading its parent,
// also when it is itself the name looked up (the mail-bag search's
// directory, between the reading and the writing of the schedule file in
// it). Once it has gone, the lookup starts afresh.
TEST(HostLookUp, RemembersTheDirectoriesItWalkedTo)
{
    HostDrive drive;
    MakeDirectory(drive.At("Mixed"));  // neither MIXED nor mixed: found by a scan
    WriteBytes(drive.At("Mixed/SCHEDULE.BBS"), "x");
    std::string hostPath;
    // This lookup runs as the superuser and may scan the root; it has to come first, as the
    // lookups below depend on what it found.
    ASSERT_EQ(HostPathOf("C:\\MIXED\\SCHEDULE.BBS", false, hostPath).error, DosOk);

    ASSERT_EQ(chmod(drive.root.path.c_str(), 0711), 0);
    {
        AsNobody nobody;  // may pass through the root but not read it
        // Mixed could be found afresh by a scan alone, which mode 0711 denies to nobody, so
        // success shows that the directory was remembered.
        EXPECT_EQ(HostPathOf("C:\\MIXED", false, hostPath).error, DosOk);
        EXPECT_EQ(hostPath, drive.At("Mixed"));
        EXPECT_EQ(HostPathOf("C:\\MIXED\\SCHEDULE.BBS", false, hostPath).error, DosOk);
        EXPECT_EQ(hostPath, drive.At("Mixed/SCHEDULE.BBS"));
        // The remembered directory also serves a name that does not exist yet, which keeps its DOS
        // spelling below Mixed.
        EXPECT_EQ(HostPathOf("C:\\MIXED\\NEW.BBS", true, hostPath).error, DosOk);
        EXPECT_EQ(hostPath, drive.At("Mixed/NEW.BBS"));
    }

    // The rename needs write permission on the root, so it comes after the block that ran as
    // nobody.
    ASSERT_EQ(std::rename(drive.At("Mixed").c_str(), drive.At("gone.dir").c_str()), 0);
    // MIXED is the last part here, so its absence is DosFileNotFound; as a directory part it would
    // be DosPathNotFound.
    EXPECT_EQ(HostPathOf("C:\\MIXED", false, hostPath).error, DosFileNotFound);
    // A file now answers to the name that was remembered as a directory, and the lookup must
    // return its spelling, mixed, rather than Mixed.
    WriteBytes(drive.At("mixed"), "now a file");
    ASSERT_EQ(HostPathOf("C:\\MIXED", false, hostPath).error, DosOk);
    EXPECT_EQ(hostPath, drive.At("mixed"));
}

}  // namespace
