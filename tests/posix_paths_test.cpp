// The lookup of completed DOS names on the case-sensitive host.
#include "host/posix/posix_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/dos_names.h"
#include "held_lookup.h"
#include "host_fixture.h"
#include "lookup_rows.h"

namespace {

// The lookup when only the path matters.
DosStatus HostPathOf(const std::string& completedName, bool lastMayBeMissing, std::string& hostPath)
{
    // The entry is filled in and dropped here. Tests that check what was found call
    // LookUpAsTheProgram themselves.
    PosixEntry entry;
    return LookUpAsTheProgram(completedName, lastMayBeMissing, hostPath, entry);
}

// Host entries below drive C, spelt as a host would spell them.
void MakeLookUpTree(const HostDrive& drive)
{
    // Directories come before the files and links, which are made inside them.
    for (const char* directory : {"BBS", "bbs2", "Mixed", "longdirname", "abcdefgh.ijk", "twin", "lower", "cut",
                                  ".hidden", "my.bbs.d", "a+b", "tilde", "backup"})
        MakeDirectory(drive.At(directory));
    // Each file holds its own path as its contents. In twin neither spelling is SCHEDULE.BBS, so
    // that name has two candidates and no exact match; BBS holds the exact spelling beside
    // another.
    for (const char* file : {"BBS/SCHEDULE.BBS", "BBS/schedule.bbs", "bbs2/schedule.bbs", "Mixed/Schedule.Bbs",
                             "longdirname/x.txt", "abcdefgh.ijk/x.txt", "twin/Schedule.bbs", "twin/SChedule.bbs",
                             "lower/Schedule.bbs", "lower/schedule.bbs", "cut/schedule.bbsx", "file.txt",
                             ".hidden/x", "my.bbs.d/SCHEDULE.BBS", "a+b/SCHEDULE.BBS", "readme", "tilde/Schedule.bbs",
                             "tilde/SCHEDULE.BBS~", "backup/SCHEDULE.BBS~"})
        WriteBytes(drive.At(file), file);
    // A relative link target is resolved from the directory that holds the link, so "BBS" is taken
    // from the drive's root and "SCHEDULE.BBS" below from inside BBS.
    MakeLink("BBS", drive.At("linkdir"));
    MakeLink("SCHEDULE.BBS", drive.At("BBS/LINK.BBS"));
    // The target is never made, so the link's own name is in the directory while following it
    // fails; the lookup must then answer DosFileNotFound.
    MakeLink("nowhere", drive.At("BBS/DANGLING.BBS"));
}

struct LookUpCase {
    // A std::string, not a const char*, so that a row can hold a NUL. The row with length 21
    // counts 19 characters up to SCHEDULE.BBS, then the NUL and the X; without the length the name
    // would end at the NUL and be found.
    std::string name;
    // True is the lookup for a create. It excuses the last part alone: a missing directory still
    // gives DosPathNotFound, and two candidates give DosAccessDenied where a plain lookup gives
    // DosFileNotFound.
    bool lastMayBeMissing;
    uint16_t error;
    std::string expected;  // below drive C's root
    const char* rule;
};

// GoogleTest finds this by the argument's namespace, so it must stay beside LookUpCase; without it
// a failing row would be printed as raw bytes.
void PrintTo(const LookUpCase& c, std::ostream* out)
{
    *out << c.name << " (" << c.rule << ")";
}

// The rows that hold on every host are in lookup_rows.h; these need what a
// case-sensitive host has (two spellings of one name, links) or a create.
const std::vector<LookUpCase> lookUpCases = {
    {"C:\\BBS\\SCHEDULE.BBS", false, DosOk, "BBS/SCHEDULE.BBS", "spelt as given"},
    {"C:\\BBS\\schedule.bbs", false, DosOk, "BBS/schedule.bbs", "spelt as given beside another case"},
    {"C:\\TWIN\\SCHEDULE.BBS", false, DosFileNotFound, "", "two candidates: nothing guessed"},
    {"C:\\TWIN\\SCHEDULE.BBS", true, DosAccessDenied, "", "two candidates: nothing made either"},
    {"C:\\LOWER\\SCHEDULE.BBS", false, DosFileNotFound, "", "lower case is no better a candidate"},
    {"C:\\lower\\schedule.bbs", false, DosOk, "lower/schedule.bbs", "the spelling picks one of two"},
    {"C:\\LINKDIR\\SCHEDULE.BBS", false, DosOk, "linkdir/SCHEDULE.BBS", "a link to a directory"},
    {"C:\\BBS\\LINK.BBS", false, DosOk, "BBS/LINK.BBS", "a link to a file"},
    {"C:\\", false, DosFileNotFound, "", "the root names no file"},
    {"C:\\BBS", false, DosOk, "BBS", "a directory as last part"},
    {"C:\\BBS\\MISSING.BBS", true, DosOk, "BBS/MISSING.BBS", "a missing last part that may be"},
    {"C:\\bbs2\\new.bbs", true, DosOk, "bbs2/NEW.BBS", "a new entry gets its DOS form"},
    {"C:\\BBS\\new+file", true, DosBadName, "", "a part DOS refuses is not made"},
    {"C:\\BBS\\DANGLING.BBS", false, DosFileNotFound, "", "a link to nothing"},
    {"C:\\NOPE\\SCHEDULE.BBS", true, DosPathNotFound, "", "a missing directory for a create"},
    {"C:\\BBS\\LINK.BBS\\X", false, DosPathNotFound, "", "a link to a file as directory part"},
    {std::string("C:\\BBS\\SCHEDULE.BBS\0X", 21), false, DosBadName, "", "a NUL is no host name's"},
    {"E:\\X", false, DosInvalidDrive, "", "an unmapped drive"},
    {"BBS\\X", false, DosBadName, "", "not a completed name"},
};

// GoogleTest builds a new fixture for each row, so no row sees a tree that another has used.
class HostLookUpTest : public ::testing::TestWithParam<LookUpCase> {
protected:
    void SetUp() override { MakeLookUpTree(drive); }
    HostDrive drive;
};

TEST_P(HostLookUpTest, FindsTheHostEntry)
{
    const LookUpCase& c = GetParam();
    // A marker that no lookup would produce, so that a failing row can show the output was left
    // alone.
    std::string hostPath = "untouched";
    DosStatus status = HostPathOf(c.name, c.lastMayBeMissing, hostPath);
    EXPECT_EQ(status.error, c.error) << c.rule;
    if (c.error == DosOk)
        EXPECT_EQ(hostPath, c.expected.empty() ? drive.root.path : drive.At(c.expected)) << c.rule;
    else
        EXPECT_EQ(hostPath, "untouched") << c.rule;
}

INSTANTIATE_TEST_SUITE_P(Parts, HostLookUpTest, ::testing::ValuesIn(lookUpCases));

// Runs the rows of lookup_rows.h on a tree made from that header's own lists, not from
// MakeLookUpTree, so a new row there may need its directory or file added to those lists.
class SharedLookUpTest : public ::testing::TestWithParam<LookUpRow> {
protected:
    void SetUp() override
    {
        for (const std::string& directory : LookUpDirectories)
            MakeDirectory(drive.At(directory));
        // The path as contents lets the test tell from the bytes read which host entry was opened.
        for (const std::string& file : LookUpFiles)
            WriteBytes(drive.At(file), file);
    }
    HostDrive drive;
};

// Checks each row twice, by the path the lookup gives and by opening the same DOS name, so that
// the two cannot drift apart.
TEST_P(SharedLookUpTest, FindsTheHostEntryAndOpensIt)
{
    const LookUpRow& row = GetParam();
    std::string hostPath = "untouched";
    EXPECT_EQ(HostPathOf("C:\\" + row.name, false, hostPath).error, row.error) << row.rule;
    EXPECT_EQ(hostPath, row.error == DosOk ? drive.At(row.found) : "untouched") << row.rule;
    DosHandle handle = NoDosHandle;
    // Fatal on a mismatch, because the handle is read below only on the strength of this result.
    ASSERT_EQ(DosOpenFile("C:\\" + row.name, DosReadAccess, handle).error, row.error) << row.rule;
    if (row.error == DosOk) {
        // The bytes are the file's own path, so this fails if the open reached another file than
        // the lookup named.
        EXPECT_EQ(ReadThrough(handle), row.found) << row.rule;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryHost, SharedLookUpTest, ::testing::ValuesIn(LookUpRows));

TEST(HostLookUp, TellsWhatItFoundAtTheLastPart)
{
    HostDrive drive;
    MakeLookUpTree(drive);
    std::string hostPath;
    PosixEntry entry;
    // Fatal, since after a failed lookup the entry's fields would say nothing worth checking.
    ASSERT_FALSE(DosFailed(LookUpAsTheProgram("C:\\BBS\\LINK.BBS", false, hostPath, entry)));
    EXPECT_TRUE(entry.exists);
    EXPECT_TRUE(entry.symbolicLink);
    // The info describes the link's target, a regular file, and not the link itself; symbolicLink
    // is what still tells that a link was passed.
    EXPECT_TRUE(S_ISREG(entry.info.st_mode));
    ASSERT_FALSE(DosFailed(LookUpAsTheProgram("C:\\BBS", false, hostPath, entry)));
    EXPECT_FALSE(entry.symbolicLink);
    EXPECT_TRUE(S_ISDIR(entry.info.st_mode));
    // The same entry came back with exists true from the first lookup, so this one must set it to
    // false and not merely leave it. The call succeeds all the same, because the last part may be
    // missing.
    ASSERT_FALSE(DosFailed(LookUpAsTheProgram("C:\\BBS\\NEW.BBS", true, hostPath, entry)));
    EXPECT_FALSE(entry.exists);
}

struct DriveRootCase {
    std::string value;   // QXDRIVE_D below the test's tree, or as it is when absolute
    uint16_t error;      // for "D:\X"
};

TEST(HostLookUp, DriveRootMustBeADirectory)
{
    HostDrive drive;
    MakeDirectory(drive.At("DRIVED"));
    WriteBytes(drive.At("DRIVED/X"), "x");
    WriteBytes(drive.At("plain"), "x");
    // Trailing slashes do not matter. A missing root, a plain file and a relative path are all an
    // invalid drive. The last value has a part of 300 characters, over the 255 that common host
    // file systems allow, and gives DosBadName instead.
    const std::vector<DriveRootCase> cases = {
        {drive.At("DRIVED"), DosOk},
        {drive.At("DRIVED") + "///", DosOk},
        {drive.At("NOWHERE"), DosInvalidDrive},
        {drive.At("plain"), DosInvalidDrive},
        {"DRIVED", DosInvalidDrive},
        {"/tmp/" + std::string(300, 'x'), DosBadName},
    };
    for (const DriveRootCase& c : cases) {
        // The value is set just as the row has it, so the bare "DRIVED" stays a relative path and
        // is refused although a directory of that name exists in the tree.
        drive.environment.Set("QXDRIVE_D", c.value);
        std::string hostPath;
        EXPECT_EQ(HostPathOf("D:\\X", false, hostPath).error, c.error) << c.value;
        if (c.error == DosOk) {
            // The same path is expected for the root ending in "///", so the extra slashes must
            // not reach the result.
            EXPECT_EQ(hostPath, drive.At("DRIVED/X"));
        }
        std::string directory;
        // A search must refuse a bad root with the same error as the lookup of a single file.
        EXPECT_EQ(SearchDirectoryAsTheProgram("D:\\*.*", directory).error, c.error) << c.value;
    }
}

TEST(HostDriveRoot, MapsDrivesByEnvironment)
{
    HostDrive drive;
    // With no variable set, C falls back to the host's root, while D below has no fallback and
    // gives an empty string.
    drive.environment.Unset("QXDRIVE_C");
    EXPECT_EQ(HostDriveRoot('C'), "/");
    EXPECT_EQ(HostDriveRoot('c'), "/");
    EXPECT_EQ(HostDriveRoot('D'), "");
    drive.environment.Set("QXDRIVE_D", "/srv/dos/");
    EXPECT_EQ(HostDriveRoot('d'), "/srv/dos");
    // The trailing slash is dropped from "/srv/dos/" but must stay here: "/" cut to an empty
    // string would read as an unmapped drive.
    drive.environment.Set("QXDRIVE_C", "/");
    EXPECT_EQ(HostDriveRoot('C'), "/");
    // An empty value counts as unset, so C gets its fallback again.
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
    // The new name matches MIXED neither in another case nor by its cut, so the directory is gone
    // as far as DOS names go.
    ASSERT_EQ(std::rename(drive.At("Mixed").c_str(), drive.At("gone.dir").c_str()), 0);
    // The missing part is a directory, hence DosPathNotFound. Further down only the file is
    // missing, and the error is DosFileNotFound.
    EXPECT_EQ(HostPathOf("C:\\MIXED\\SCHEDULE.BBS", false, hostPath).error, DosPathNotFound);

    MakeDirectory(drive.At("MIXED"));
    WriteBytes(drive.At("MIXED/SCHEDULE.BBS"), "new");
    ASSERT_FALSE(DosFailed(HostPathOf("C:\\MIXED\\SCHEDULE.BBS", false, hostPath)));
    EXPECT_EQ(hostPath, drive.At("MIXED/SCHEDULE.BBS"));
    ASSERT_EQ(unlink(drive.At("MIXED/SCHEDULE.BBS").c_str()), 0);
    EXPECT_EQ(HostPathOf("C:\\MIXED\\SCHEDULE.BBS", false, hostPath).error, DosFileNotFound);
    // The directory has stayed the same but now holds one spelling in another case, which as the
    // sole candidate is taken.
    WriteBytes(drive.At("MIXED/schedule.bbs"), "lower");
    ASSERT_FALSE(DosFailed(HostPathOf("C:\\MIXED\\SCHEDULE.BBS", false, hostPath)));
    EXPECT_EQ(hostPath, drive.At("MIXED/schedule.bbs"));
}

TEST(HostLookUp, SameDosNameOnAnotherDriveRoot)
{
    HostDrive first;
    HostDrive second;
    // The two roots spell the directory differently on purpose: a spelling remembered from the
    // first would name nothing below the second.
    MakeDirectory(first.At("bbs"));
    MakeDirectory(second.At("Bbs"));
    WriteBytes(first.At("bbs/SCHEDULE.BBS"), "1");
    WriteBytes(second.At("Bbs/SCHEDULE.BBS"), "2");
    std::string hostPath;
    // Two HostDrives are alive at once, so C is pointed at each root outright and does not depend
    // on which was made last.
    first.environment.Set("QXDRIVE_C", first.root.path);
    ASSERT_FALSE(DosFailed(HostPathOf("C:\\BBS\\SCHEDULE.BBS", false, hostPath)));
    EXPECT_EQ(hostPath, first.At("bbs/SCHEDULE.BBS"));
    first.environment.Set("QXDRIVE_C", second.root.path);
    ASSERT_FALSE(DosFailed(HostPathOf("C:\\BBS\\SCHEDULE.BBS", false, hostPath)));
    EXPECT_EQ(hostPath, second.At("Bbs/SCHEDULE.BBS"));
}

// A directory that an ordinary user may search but not read: a name spelt
// as the host spells it is found without reading the directory; any other
// spelling needs the read and is refused.
TEST(HostLookUp, ReadsTheDirectoryOnlyWhenTheSpellingMisses)
{
    HostDrive drive;
    // Other users must be able to pass through the root and also read it, since the SEALED lookup
    // below finds its directory by reading the root.
    ASSERT_EQ(chmod(drive.root.path.c_str(), 0755), 0);
    // Mode 0711 gives other users search without read: a known name can be reached, but the names
    // cannot be listed.
    MakeDirectory(drive.At("sealed"), 0711);
    WriteBytes(drive.At("sealed/SCHEDULE.BBS"), "x");
    WriteBytes(drive.At("sealed/other.bbs"), "x");
    // Mode 0700 gives other users nothing, so even the exact spelling inside cannot be reached.
    MakeDirectory(drive.At("closed"), 0700);
    WriteBytes(drive.At("closed/SCHEDULE.BBS"), "x");

    // Taken on only after the tree is built, and needed because root passes permission checks.
    // Being declared after drive, it is destroyed before it.
    AsNobody nobody;
    std::string hostPath;
    EXPECT_EQ(HostPathOf("C:\\sealed\\SCHEDULE.BBS", false, hostPath).error, DosOk);
    EXPECT_EQ(HostPathOf("C:\\sealed\\other.bbs", false, hostPath).error, DosOk);
    // The file is there in lower case, but finding that out needs the listing. The answer is
    // DosAccessDenied, not DosFileNotFound, as the lookup cannot know that the name is missing.
    EXPECT_EQ(HostPathOf("C:\\sealed\\OTHER.BBS", false, hostPath).error, DosAccessDenied);
    EXPECT_EQ(HostPathOf("C:\\SEALED\\SCHEDULE.BBS", false, hostPath).error, DosOk);  // the root is readable
    EXPECT_EQ(HostPathOf("C:\\closed\\SCHEDULE.BBS", false, hostPath).error, DosAccessDenied);
}

// Every lookup asks the host afresh: a spelling made since the last one is
// taken, and a second candidate makes the name not found.
TEST(HostLookUp, EachLookUpFollowsTheHostAsItIsNow)
{
    HostDrive drive;
    MakeDirectory(drive.At("Mixed"));
    WriteBytes(drive.At("Mixed/SCHEDULE.BBS"), "x");
    std::string hostPath;
    ASSERT_EQ(HostPathOf("C:\\MIXED\\SCHEDULE.BBS", false, hostPath).error, DosOk);
    EXPECT_EQ(hostPath, drive.At("Mixed/SCHEDULE.BBS"));

    // Now Mixed and mixed both match MIXED and neither is spelt so. The ambiguity gives
    // DosPathNotFound for a directory part and DosFileNotFound for a last part.
    MakeDirectory(drive.At("mixed"));
    EXPECT_EQ(HostPathOf("C:\\MIXED\\SCHEDULE.BBS", false, hostPath).error, DosPathNotFound);
    EXPECT_EQ(HostPathOf("C:\\MIXED", false, hostPath).error, DosFileNotFound);

    // An exact spelling ends the ambiguity, although the other two directories are still there.
    MakeDirectory(drive.At("MIXED"));
    WriteBytes(drive.At("MIXED/SCHEDULE.BBS"), "x");
    ASSERT_EQ(HostPathOf("C:\\MIXED\\SCHEDULE.BBS", false, hostPath).error, DosOk);
    EXPECT_EQ(hostPath, drive.At("MIXED/SCHEDULE.BBS"));
}

// The 129 characters of a completed DOS name count only the parts that the
// DOS rules took: nine directories found by their cut (13 characters each
// with the backslash) leave room for a last part of 8.
TEST(HostLookUp, TheLengthLimitCountsOnlyThePartsTakenByTheDosRules)
{
    HostDrive drive;
    std::string host;
    std::string dos = "C:";
    for (char letter = 'a'; letter < 'a' + 9; ++letter) {
        if (!host.empty())
            host += '/';
        host.append(8, letter).append(".dir");
        dos += '\\';
        // Written without the dot, the part does not match aaaaaaaa.dir even ignoring case, so
        // only the DOS cut to 8 and 3 finds it and its length is counted. Nine such parts and "C:"
        // make 2 + 9 * 13 = 119.
        dos.append(8, static_cast<char>(letter - 'a' + 'A')).append("DIR");  // cut: AAAAAAAA.DIR
        // Made on every turn, as each directory is the parent of the next.
        MakeDirectory(drive.At(host));
    }
    // The same directories spelt as the host has them, so that none of their parts count towards
    // the limit.
    std::string spelt = "C:\\" + host;
    for (char& c : spelt)
        if (c == '/')
            c = '\\';
    // Named in full as ABCDEFGH.I it is found without being counted; named ABCDEFGHI it needs the
    // cut, and 119 + 11 = 130 is one too many.
    WriteBytes(drive.At(host + "/abcdefgh.i"), "x");
    WriteBytes(drive.At(host + "/abcdefg"), "x");

    struct Case {
        std::string name;
        uint16_t error;
    } cases[] = {
        {dos + "\\ABCDEFG.", DosOk},          // by its cut ABCDEFG: 2 + 9 * 13 + 8 = 127
        {dos + "\\ABCDEFGHI", DosBadName},    // by its cut ABCDEFGH.I: 130
        {dos + "\\ABCDEFGH.I", DosOk},        // the whole name ignoring case: not counted
        {dos + "\\NEW.TXT", DosFileNotFound}, // 127 + 1: 128
        {dos + "\\NEWFILE.TXT", DosBadName},  // 2 + 117 + 12: 131
        {spelt + "\\NEWFILE.TXT", DosFileNotFound},
        {spelt + "\\" + std::string(250, 'x'), DosFileNotFound},  // cut to 13, nothing else counted
        {spelt + "\\" + std::string(300, 'x'), DosBadName},       // the host refuses it
    };
    for (const Case& c : cases) {
        std::string hostPath;
        EXPECT_EQ(HostPathOf(c.name, false, hostPath).error, c.error) << c.name;
    }
    std::string directory;
    // This makes 129, the longest that is still taken. The pattern counts like a last part, and
    // two more characters in the next line make 131, which a search reports as DosPathNotFound
    // where a lookup gives DosBadName.
    EXPECT_EQ(SearchDirectoryAsTheProgram(dos + "\\MBAG???.C", directory).error, DosOk);     // 2 + 117 + 10
    EXPECT_EQ(SearchDirectoryAsTheProgram(dos + "\\MBAG???.COM", directory).error, DosPathNotFound);
    // The pattern refused just above passes here, because the directories are spelt as on the host
    // and only the pattern counts.
    EXPECT_EQ(SearchDirectoryAsTheProgram(spelt + "\\MBAG???.COM", directory).error, DosOk);
    EXPECT_EQ(directory, drive.At(host));
}

}  // namespace
