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
    for (const char* directory : {"BBS", "BBS/SUB", "bbs2", "longdirnamexyz", "bad+dir", ".hidden",
                                  "DRIVED", "DRIVED/QX", "AAAAAAAA", "AAAAAAAA/BBBBBBBB",
                                  "AAAAAAAA/BBBBBBBB/CCCCCCCC", "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD"})
        MakeDirectory(drive.At(directory));
}

// n parts of eight letters each, separated by backslashes.
std::string EightLetterParts(int n)
{
    std::string path;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            path += '\\';
        path.append(8, static_cast<char>('A' + i));
    }
    return path;
}

struct NameCase {
    std::string name;
    std::string cwd;        // below drive C's root
    bool wildcards;
    std::string expected;   // the completed name, when error is 0
    int16_t error;
    const char* rule;
};

std::string Repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

const std::string longInput = "C:\\" + Repeated(".\\", 80) + "BBS\\" + Repeated("SUB\\..\\", 20) + "X";

const std::vector<NameCase> nameCases = {
    // Drive and current directory.
    {"", "", false, "", 52, "an empty name"},
    {"SCHEDULE.BBS", "", false, "C:\\SCHEDULE.BBS", 0, "the current drive and directory go in front"},
    {"schedule.bbs", "BBS", false, "C:\\BBS\\SCHEDULE.BBS", 0, "letters a to z are upper-cased"},
    {"SCHEDULE.BBS", "bbs2", false, "C:\\BBS2\\SCHEDULE.BBS", 0, "the current directory in its DOS form"},
    {"C:schedule.bbs", "BBS", false, "C:\\BBS\\SCHEDULE.BBS", 0, "a drive without root is relative"},
    {"c:\\bbs\\schedule.bbs", "BBS\\SUB", false, "C:\\BBS\\SCHEDULE.BBS", 0, "a lower-case drive"},
    {"C:", "BBS/SUB", false, "C:\\BBS\\SUB", 0, "a drive alone is its current directory"},
    {"C:", "", false, "C:\\", 0, "the current directory at the root"},
    {"C:\\", "BBS", false, "C:\\", 0, "the root stays the root"},
    {"\\", "BBS", false, "C:\\", 0, "a separator alone is the root"},
    {"Q:\\X", "", false, "", 68, "a drive with no QXDRIVE_Q"},
    {"q:x", "", false, "", 68, "a relative name on a missing drive"},
    {"D:\\QX\\SCHEDULE.BBS", "", false, "D:\\QX\\SCHEDULE.BBS", 0, "a drive mapped by QXDRIVE_D"},
    {"D:qx", "DRIVED/QX", false, "D:\\QX", 0, "another drive's current directory is its root"},
    {"SCHEDULE.BBS", ".hidden", false, "", 68, "a current directory with no DOS form"},
    {"SCHEDULE.BBS", "bad+dir", false, "", 68, "a current directory with a forbidden character"},
    {"\\BBS\\X", ".hidden", false, "C:\\BBS\\X", 0, "a name from the root needs no current directory"},
    {"X", "longdirnamexyz", false, "C:\\LONGDIRN.AMEX\\X", 0, "the current directory is taken as it is"},
    // Separators, ".", "..".
    {"/bbs/schedule.bbs", "", false, "C:\\BBS\\SCHEDULE.BBS", 0, "a slash separates like a backslash"},
    {"C:\\BBS\\", "", false, "C:\\BBS", 0, "a trailing separator is dropped"},
    {"C:\\BBS\\\\SCHEDULE.BBS", "", false, "C:\\BBS\\SCHEDULE.BBS", 0, "an empty part is dropped"},
    {"C:\\BBS\\.\\SCHEDULE.BBS", "", false, "C:\\BBS\\SCHEDULE.BBS", 0, "a part . is dropped"},
    {"C:\\BBS\\SUB\\..\\SCHEDULE.BBS", "", false, "C:\\BBS\\SCHEDULE.BBS", 0, ".. removes the part before"},
    {"..\\SCHEDULE.BBS", "BBS/SUB", false, "C:\\BBS\\SCHEDULE.BBS", 0, ".. climbs into the current directory"},
    {"..\\..\\X", "BBS", false, "", 64, ".. above the root"},
    {"C:\\..", "", false, "", 64, ".. at the root"},
    {"..", "BBS", false, "C:\\", 0, ".. back to the root"},
    // The 8.3 cut.
    {"LONGDIRNAME", "", false, "C:\\LONGDIRN.AME", 0, "a ninth character gets a dot in front"},
    {"LONGDIRNAMEXYZ", "", false, "C:\\LONGDIRN.AMEX", 0, "after a dot put in, four characters stay"},
    {"ABCDEFGH.IJKL", "", false, "C:\\ABCDEFGH.IJK", 0, "after the name's dot, three characters stay"},
    {"ABCDEFGH.J", "", false, "C:\\ABCDEFGH.J", 0, "a dot as ninth character is the name's own"},
    {"ABCDEFGHI.J", "", false, "", 64, "a dot met after one was put in"},
    {"ABCDEFGHIJKLMNOP\\X", "", false, "C:\\ABCDEFGH.IJKL\\X", 0, "directory parts are cut too"},
    {"A.B.C", "", false, "", 64, "a second dot in one part"},
    {"...", "", false, "", 64, "three dots"},
    {".COM", "", false, "", 64, "a part that is only an extension"},
    {"README.", "", false, "C:\\README", 0, "a trailing dot is dropped"},
    {"ABCDEFGHI.", "", false, "", 64, "a trailing dot after a dot put in"},
    // Characters.
    {"A\"B", "", false, "", 64, "the quote"},
    {"A+B", "", false, "", 64, "the plus"},
    {"A,B", "", false, "", 64, "the comma"},
    {"AB:C", "", false, "", 64, "a colon that is not the drive's"},
    {"A:B", "", false, "", 68, "a letter and a colon are a drive"},
    {"1:\\X", "", false, "", 64, "a colon after a digit"},
    {"A;B", "", false, "", 64, "the semicolon"},
    {"A<B", "", false, "", 64, "less than"},
    {"A=B", "", false, "", 64, "the equals sign"},
    {"A>B", "", false, "", 64, "greater than"},
    {"A[B", "", false, "", 64, "an opening bracket"},
    {"A]B", "", false, "", 64, "a closing bracket"},
    {"A|B", "", false, "", 64, "the bar"},
    {"A\tB", "", false, "", 64, "a byte below 32"},
    {std::string("A\x1f"), "", false, "", 64, "byte 31"},
    {"ABC.DEF+", "", false, "", 64, "a forbidden character that the cut would drop"},
    {"A B", "", false, "C:\\A B", 0, "a space is an ordinary character"},
    {"a\x7f\x80\x84\xe9", "", false, "C:\\A\x7f\x80\x84\xe9", 0, "bytes from 127 on stay as they are"},
    // Wildcards.
    {"*.COM", "", false, "", 64, "a wildcard in a name to open"},
    {"MBAG?.COM", "", false, "", 64, "a question mark in a name to open"},
    {"mbag???.com", "BBS", true, "C:\\BBS\\MBAG???.COM", 0, "wildcards in the last part of a pattern"},
    {"C:\\BBS\\*.*\\", "", true, "C:\\BBS\\*.*", 0, "a trailing separator after the pattern"},
    {"*\\X", "", true, "", 64, "a wildcard in a directory part"},
    {"ABCDEFGH*", "", true, "C:\\ABCDEFGH.*", 0, "a wildcard as ninth character is cut too"},
    // Length.
    {"C:\\" + EightLetterParts(14), "", false, "C:\\" + EightLetterParts(14), 0, "128 bytes"},
    {"C:\\" + EightLetterParts(14) + "\\N", "", false, "", 64, "130 bytes"},
    {"C:\\" + EightLetterParts(14) + "X", "", false, "", 64, "a last part that makes 130 bytes"},
    {"C:\\" + EightLetterParts(13) + "\\ABCDEFGHI", "", false, "", 64, "a cut that makes 130 bytes"},
    {"C:\\" + EightLetterParts(13) + "\\ABCDEFG", "", false, "C:\\" + EightLetterParts(13) + "\\ABCDEFG", 0,
     "129 bytes"},
    {EightLetterParts(11) + "\\EEEEEEEE", "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD", false, "", 64,
     "the current directory counts in the length"},
    {longInput, "", false, "C:\\BBS\\X", 0, "a long name that completes short"},
};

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
    HostDrive drive;
    ScopedWorkingDirectory cwd;
};

TEST_P(PrepareNameTest, CompletesOrRefuses)
{
    const NameCase& c = GetParam();
    std::string below = c.cwd;
    for (char& ch : below)
        if (ch == '\\')
            ch = '/';
    cwd.Change(drive.At(below));
    std::string completed = "untouched";
    int16_t error = PrepareName(c.name, c.wildcards, completed);
    EXPECT_EQ(error, c.error) << c.rule;
    EXPECT_EQ(completed, c.error ? "untouched" : c.expected) << c.rule;
}

INSTANTIATE_TEST_SUITE_P(Rules, PrepareNameTest, ::testing::ValuesIn(nameCases));

TEST(PrepareName, MovedDriveCWithTheWorkingDirectoryOutsideItsRoot)
{
    HostDrive drive;
    MakeDirectory(drive.At("ROOTC"));
    MakeDirectory(drive.At("ELSE"));
    drive.environment.Set("QXDRIVE_C", drive.At("ROOTC") + "//");
    ScopedWorkingDirectory cwd;
    cwd.Change(drive.At("ELSE"));
    std::string completed;
    ASSERT_EQ(PrepareName("X", false, completed), 0);
    EXPECT_EQ(completed, "C:\\X");
    cwd.Change(drive.At("ROOTC"));
    ASSERT_EQ(PrepareName("X", false, completed), 0);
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
    ASSERT_EQ(PrepareName("sched", false, completed), 0);
    std::string expected = "C:" + drive.root.path + "/BBS/SCHED";
    for (char& ch : expected) {
        if (ch == '/')
            ch = '\\';
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    }
    EXPECT_EQ(completed, expected);
}

TEST(PrepareName, RelativeOrEmptyDriveRootsMakeNoDrive)
{
    HostDrive drive;
    std::string completed;
    drive.environment.Set("QXDRIVE_D", "srv/dos");
    EXPECT_EQ(PrepareName("D:\\X", false, completed), 68);
    drive.environment.Set("QXDRIVE_D", "");
    EXPECT_EQ(PrepareName("D:\\X", false, completed), 68);
    drive.environment.Set("QXDRIVE_C", "relative");
    EXPECT_EQ(PrepareName("C:\\X", false, completed), 68);
}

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
    DosStatus status = DosCurrentDirectory(c.drive, directory);
    EXPECT_EQ(status.error, c.error);
    EXPECT_EQ(directory, c.error ? "untouched" : c.expected);
}

INSTANTIATE_TEST_SUITE_P(Drives, CurrentDirectoryTest,
                         ::testing::Values(DirectoryCase{'C', "", DosOk, "\\"},
                                           DirectoryCase{'C', "BBS/SUB", DosOk, "\\BBS\\SUB"},
                                           DirectoryCase{'c', "bbs2", DosOk, "\\BBS2"},
                                           DirectoryCase{'C', "longdirnamexyz", DosOk, "\\LONGDIRN.AMEX"},
                                           DirectoryCase{'C', ".hidden", DosInvalidDrive, ""},
                                           DirectoryCase{'D', "DRIVED/QX", DosOk, "\\"},
                                           DirectoryCase{'E', "", DosInvalidDrive, ""},
                                           DirectoryCase{'1', "", DosInvalidDrive, ""}));

TEST(CurrentDirectory, RemovedWorkingDirectoryCannotBeNamed)
{
    HostDrive drive;
    MakeDirectory(drive.At("GONE"));
    ScopedWorkingDirectory cwd;
    cwd.Change(drive.At("GONE"));
    ASSERT_EQ(rmdir(drive.At("GONE").c_str()), 0);
    std::string directory;
    EXPECT_EQ(DosCurrentDirectory('C', directory).error, DosInvalidDrive);
    std::string completed;
    EXPECT_EQ(PrepareName("X", false, completed), 68);
    EXPECT_EQ(PrepareName("\\X", false, completed), 0);
}

TEST(CurrentDrive, IsTheHostFileSystem)
{
    EXPECT_EQ(DosCurrentDrive(), 'C');
}

struct FormCase {
    std::string hostName;
    std::string form;  // empty: no DOS form
};

void PrintTo(const FormCase& c, std::ostream* out)
{
    *out << "\"" << c.hostName << "\"";
}

class DosFormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(DosFormTest, UpperCasesAndCutsOrHasNone)
{
    EXPECT_EQ(DosFormOf(GetParam().hostName), GetParam().form);
}

INSTANTIATE_TEST_SUITE_P(
    HostNames, DosFormTest,
    ::testing::Values(FormCase{"schedule.bbs", "SCHEDULE.BBS"}, FormCase{"Schedule.Bbs", "SCHEDULE.BBS"},
                      FormCase{"MBAG001.COM", "MBAG001.COM"}, FormCase{"longdirname", "LONGDIRN.AME"},
                      FormCase{"longdirnamexyz", "LONGDIRN.AMEX"}, FormCase{"schedule.bbsx", "SCHEDULE.BBS"},
                      FormCase{"my file", "MY FILE"}, FormCase{"\x80\xe9x", "\x80\xe9X"},
                      FormCase{".hidden", ""}, FormCase{".", ""}, FormCase{"..", ""},
                      FormCase{".SCHEDULE.BBS.velktag-Ab12Cd", ""}, FormCase{"a.b.c", ""},
                      FormCase{"abcdefghij.k", ""}, FormCase{"readme.", ""}, FormCase{"a+b", ""},
                      FormCase{"a;b", ""}, FormCase{"tab\there", ""}, FormCase{"star*", ""},
                      FormCase{"what?", ""}, FormCase{"MBAG\\01.COM", ""}, FormCase{"", ""}));

}  // namespace
