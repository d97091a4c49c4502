// The completion of DOS names: drive, current directory, checks, 8.3 cut.
#include "host/dos_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_fixture.h"

namespace {

// The tree below drive C that the cases stand in. "DRIVED" is drive D.
void MakeNameTree(const HostDrive& drive)
{
    // A parent stands before its child, as BBS before BBS/SUB, so that each directory can be made
    // in turn. "back\\slash" is one directory whose host name holds a backslash, not two levels.
    for (const char* directory : {"BBS", "BBS/SUB", "bbs2", "longdirnamexyz", "bad+dir", ".hidden", "back\\slash",
                                  "DRIVED", "DRIVED/QX"})
        MakeDirectory(drive.At(directory));
}

// One call of PrepareName made from a given working directory. An empty cwd stands for the root of
// drive C itself.
struct NameCase {
    std::string name;
    std::string cwd;        // below drive C's root
    bool wildcards;
    std::string expected;   // the completed name, when error is DosOk
    uint16_t error;
    const char* rule;
};

std::string Repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// 308 characters that shrink to C:\BBS\X: the 80 "." parts are dropped and each "SUB\.." pair
// cancels out. A length check made before completion would refuse it. Both strings must stay above
// nameCases, since objects of one source file are initialized in the order they are defined.
const std::string longInput = "C:\\" + Repeated(".\\", 80) + "BBS\\" + Repeated("SUB\\..\\", 20) + "X";
const std::string longPart(200, 'x');

// With wildcards false the spelling is kept as given, neither upper-cased nor cut. With it true
// the last part alone is upper-cased and cut: "*\x" gives C:\*\X, and in "ABCDEFGH*" the ninth
// character gets a dot in front, giving ABCDEFGH.*. Only drive C follows the working directory, so
// "D:qx" becomes D:\qx even from inside DRIVED/QX.
const std::vector<NameCase> nameCases = {
    // Drive and current directory.
    {"", "", false, "", DosFileNotFound, "an empty name"},
    {"SCHEDULE.BBS", "", false, "C:\\SCHEDULE.BBS", DosOk, "the current drive and directory go in front"},
    {"schedule.bbs", "BBS", false, "C:\\BBS\\schedule.bbs", DosOk, "the spelling is kept"},
    {"SCHEDULE.BBS", "bbs2", false, "C:\\bbs2\\SCHEDULE.BBS", DosOk, "the current directory as the host spells it"},
    {"C:schedule.bbs", "BBS", false, "C:\\BBS\\schedule.bbs", DosOk, "a drive without root is relative"},
    {"c:\\bbs\\schedule.bbs", "BBS/SUB", false, "C:\\bbs\\schedule.bbs", DosOk, "a lower-case drive"},
    {"C:", "BBS/SUB", false, "C:\\BBS\\SUB", DosOk, "a drive alone is its current directory"},
    {"C:", "", false, "C:\\", DosOk, "the current directory at the root"},
    {"C:\\", "BBS", false, "C:\\", DosOk, "the root stays the root"},
    {"\\", "BBS", false, "C:\\", DosOk, "a separator alone is the root"},
    {"Q:\\X", "", false, "", DosInvalidDrive, "a drive with no QXDRIVE_Q"},
    {"q:x", "", false, "", DosInvalidDrive, "a relative name on a missing drive"},
    {"D:\\QX\\SCHEDULE.BBS", "", false, "D:\\QX\\SCHEDULE.BBS", DosOk, "a drive mapped by QXDRIVE_D"},
    {"D:qx", "DRIVED/QX", false, "D:\\qx", DosOk, "another drive's current directory is its root"},
    {"SCHEDULE.BBS", ".hidden", false, "C:\\.hidden\\SCHEDULE.BBS", DosOk, "a hidden current directory"},
    {"SCHEDULE.BBS", "bad+dir", false, "C:\\bad+dir\\SCHEDULE.BBS", DosOk, "a current directory DOS would refuse"},
    {"X", "longdirnamexyz", false, "C:\\longdirnamexyz\\X", DosOk, "a long current directory is not cut"},
    {"X", "back\\slash", false, "", DosInvalidDrive, "a current directory holding a backslash"},
    {"\\BBS\\X", "back\\slash", false, "C:\\BBS\\X", DosOk, "a name from the root needs no current directory"},
    // Separators, ".", "..".
    {"/bbs/schedule.bbs", "", false, "C:\\bbs\\schedule.bbs", DosOk, "a slash separates like a backslash"},
    {"C:\\BBS\\", "", false, "C:\\BBS", DosOk, "a trailing separator is dropped"},
    {"C:\\BBS\\\\SCHEDULE.BBS", "", false, "C:\\BBS\\SCHEDULE.BBS", DosOk, "an empty part is dropped"},
    {"C:\\BBS\\.\\SCHEDULE.BBS", "", false, "C:\\BBS\\SCHEDULE.BBS", DosOk, "a part . is dropped"},
    {".", "BBS", false, "C:\\BBS", DosOk, ". alone is the current directory"},
    {"C:\\BBS\\SUB\\..\\SCHEDULE.BBS", "", false, "C:\\BBS\\SCHEDULE.BBS", DosOk, ".. removes the part before"},
    {"..\\SCHEDULE.BBS", "BBS/SUB", false, "C:\\BBS\\SCHEDULE.BBS", DosOk, ".. climbs into the current directory"},
    {"..\\..\\X", "BBS", false, "", DosPathNotFound, ".. above the root"},
    {"C:\\..", "", false, "", DosPathNotFound, ".. at the root"},
    {"..", "BBS", false, "C:\\", DosOk, ".. back to the root"},
    {longInput, "", false, "C:\\BBS\\X", DosOk, "a long name that completes short"},
    // The DOS rules wait for the lookup: the host may have the name as spelt.
    {"LONGDIRNAME", "", false, "C:\\LONGDIRNAME", DosOk, "no cut"},
    {"my.bbs.d\\a+b", "", false, "C:\\my.bbs.d\\a+b", DosOk, "dots and characters DOS refuses"},
    {"...\\.dosemu", "", false, "C:\\...\\.dosemu", DosOk, "dots alone and a leading dot"},
    {"*.COM", "", false, "C:\\*.COM", DosOk, "a wildcard in a name to open"},
    {"C:\\" + longPart, "", false, "C:\\" + longPart, DosOk, "no limit on the length"},
    // A search pattern's last part is a DOS pattern.
    {"mbag???.com", "BBS", true, "C:\\BBS\\MBAG???.COM", DosOk, "wildcards in the last part of a pattern"},
    {"C:\\BBS\\*.*\\", "", true, "C:\\BBS\\*.*", DosOk, "a trailing separator after the pattern"},
    {"*\\x", "", true, "C:\\*\\X", DosOk, "a directory part is kept as spelt"},
    {"ABCDEFGH*", "", true, "C:\\ABCDEFGH.*", DosOk, "a wildcard as ninth character is cut too"},
    {"my.bbs.d\\MBAG?.COM.BAK", "", true, "", DosPathNotFound, "a pattern with a second dot"},
    {"bbs\\A+B", "", true, "", DosPathNotFound, "a pattern with a character DOS refuses"},
};

// GoogleTest finds this overload through the namespace of NameCase, so it has to stay beside the
// type. A failing row is then shown by its name and rule instead of as raw bytes.
void PrintTo(const NameCase& c, std::ostream* out)
{
    *out << "\"" << c.name << "\" (" << c.rule << ")";
}

class PrepareNameTest : public ::testing::TestWithParam<NameCase> {
protected:
    void SetUp() override
    {
        MakeNameTree(drive);
        drive.environment.Set("QXDRIVE_D", drive.At("DRIVED"));
    }
    // Members are destroyed in reverse order, so cwd ends before drive does. Keep this order: the
    // working directory lies inside the tree of the drive.
    HostDrive drive;
    ScopedWorkingDirectory cwd;
};

TEST_P(PrepareNameTest, CompletesOrRefuses)
{
    const NameCase& c = GetParam();
    cwd.Change(drive.At(c.cwd));
    // A marker rather than an empty string, to show that a refused name leaves the output alone.
    std::string completed = "untouched";
    uint16_t error = PrepareName(c.name, c.wildcards, completed).error;
    EXPECT_EQ(error, c.error) << c.rule;
    // Relies on DosOk being zero: any other code selects the marker.
    EXPECT_EQ(completed, c.error ? "untouched" : c.expected) << c.rule;
}

INSTANTIATE_TEST_SUITE_P(Rules, PrepareNameTest, ::testing::ValuesIn(nameCases));

TEST(PrepareName, MovedDriveCWithTheWorkingDirectoryOutsideItsRoot)
{
    HostDrive drive;
    MakeDirectory(drive.At("ROOTC"));
    MakeDirectory(drive.At("ELSE"));
    // Trailing slashes on a drive root must do no harm.
    drive.environment.Set("QXDRIVE_C", drive.At("ROOTC") + "//");
    ScopedWorkingDirectory cwd;
    cwd.Change(drive.At("ELSE"));
    std::string completed;
    ASSERT_EQ(PrepareName("X", false, completed).error, DosOk);
    EXPECT_EQ(completed, "C:\\X");
    cwd.Change(drive.At("ROOTC"));
    ASSERT_EQ(PrepareName("X", false, completed).error, DosOk);
    EXPECT_EQ(completed, "C:\\X");
}

TEST(PrepareName, HostRootIsDriveCWhenNotMoved)
{
    HostDrive drive;
    drive.environment.Unset("QXDRIVE_C");
    MakeDirectory(drive.At("BBS"));
    ScopedWorkingDirectory cwd;
    cwd.Change(drive.At("BBS"));
    std::string completed;
    ASSERT_EQ(PrepareName("sched", false, completed).error, DosOk);
    // With the host's root as drive C, the whole host path appears in the name: a tree at /tmp/t
    // would give C:\tmp\t\BBS\sched. The lower-case "sched" stays, as no wildcards are asked for.
    std::string expected = "C:" + drive.root.path + "/BBS/sched";
    for (char& ch : expected)
        if (ch == '/')
            ch = '\\';
    EXPECT_EQ(completed, expected);
}

TEST(PrepareName, RelativeOrEmptyDriveRootsMakeNoDrive)
{
    HostDrive drive;
    std::string completed;
    drive.environment.Set("QXDRIVE_D", "srv/dos");
    EXPECT_EQ(PrepareName("D:\\X", false, completed).error, DosInvalidDrive);
    drive.environment.Set("QXDRIVE_D", "");
    EXPECT_EQ(PrepareName("D:\\X", false, completed).error, DosInvalidDrive);
    // A bad value is not the same as none: an unset QXDRIVE_C falls back to the host's root, while
    // a relative one leaves no drive C at all.
    drive.environment.Set("QXDRIVE_C", "relative");
    EXPECT_EQ(PrepareName("C:\\X", false, completed).error, DosInvalidDrive);
}

// The drive is the letter asked about; cwd is always below the root of drive C, even in the rows
// for other drives. An empty expected goes with an error and is not compared.
struct DirectoryCase {
    char drive;
    std::string cwd;
    uint16_t error;
    std::string expected;
};

void PrintTo(const DirectoryCase& c, std::ostream* out)
{
    *out << c.drive << ": in " << c.cwd;
}

class CurrentDirectoryTest : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(CurrentDirectoryTest, NamesTheWorkingDirectoryBelowTheRoot)
{
    const DirectoryCase& c = GetParam();
    HostDrive drive;
    MakeNameTree(drive);
    drive.environment.Set("QXDRIVE_D", drive.At("DRIVED"));
    ScopedWorkingDirectory cwd;
    cwd.Change(drive.At(c.cwd));
    std::string directory = "untouched";
    // The answer carries no drive letter and starts with a backslash, so the root is "\" and
    // BBS/SUB is "\BBS\SUB".
    DosStatus status = DosCurrentDirectory(c.drive, directory);
    EXPECT_EQ(status.error, c.error);
    EXPECT_EQ(directory, c.error ? "untouched" : c.expected);
}

// Drive D answers "\" even though the process stands in DRIVED/QX, in line with PrepareName. A
// directory whose name holds a backslash is an error, because the answer could not be told from
// two levels. E has no variable, and 1 is not a letter.
INSTANTIATE_TEST_SUITE_P(Drives, CurrentDirectoryTest,
                         ::testing::Values(DirectoryCase{'C', "", DosOk, "\\"},
                                           DirectoryCase{'C', "BBS/SUB", DosOk, "\\BBS\\SUB"},
                                           DirectoryCase{'c', "bbs2", DosOk, "\\bbs2"},
                                           DirectoryCase{'C', "longdirnamexyz", DosOk, "\\longdirnamexyz"},
                                           DirectoryCase{'C', ".hidden", DosOk, "\\.hidden"},
                                           DirectoryCase{'C', "bad+dir", DosOk, "\\bad+dir"},
                                           DirectoryCase{'C', "back\\slash", DosInvalidDrive, ""},
                                           DirectoryCase{'D', "DRIVED/QX", DosOk, "\\"},
                                           DirectoryCase{'E', "", DosInvalidDrive, ""},
                                           DirectoryCase{'1', "", DosInvalidDrive, ""}));

TEST(CurrentDirectory, RemovedWorkingDirectoryCannotBeNamed)
{
    HostDrive drive;
    MakeDirectory(drive.At("GONE"));
    ScopedWorkingDirectory cwd;
    cwd.Change(drive.At("GONE"));
    // POSIX lets a process remove the directory it stands in; after that the host has no path to
    // report for it.
    ASSERT_EQ(rmdir(drive.At("GONE").c_str()), 0);
    std::string directory;
    EXPECT_EQ(DosCurrentDirectory('C', directory).error, DosInvalidDrive);
    std::string completed;
    EXPECT_EQ(PrepareName("X", false, completed).error, DosInvalidDrive);
    // A name from the root never asks for the working directory, so it still completes.
    EXPECT_EQ(PrepareName("\\X", false, completed).error, DosOk);
}

TEST(CurrentDrive, IsTheHostFileSystem)
{
    EXPECT_EQ(DosCurrentDrive(), 'C');
}

}  // namespace
