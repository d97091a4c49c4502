// The BBS on a FAT volume, the disk of the DOS machine mounted on Linux:
// an image made with mkfs.vfat and mounted through fusefat. FAT keeps no
// owners, modes or links (the mount gives every file the same), ignores
// the case of names, and fusefat implements neither chown, chmod nor
// fallocate. Each run must end as it does on any other disk.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fat_volume.h"
#include "host_fixture.h"

namespace {

const std::string Examples = std::string(VELKTAG_SOURCE_DIR) + "/examples/bbs";
const std::string FullDisk = "Aborting with error 61\r\n";

::testing::AssertionResult Usable(const FatVolume& volume)
{
    if (volume.Mounted())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "FUSE cannot be used here, so the FAT volume cannot be tested: "
                                         << volume.problem;
}

// The example BBS in a new directory, each file under the name given for
// it (its own name by default), the schedule file with extra bytes at the
// end. The directory's entries.
std::set<std::string> PutExample(const std::string& directory, const std::map<std::string, std::string>& names = {},
                                 const std::string& extra = "")
{
    // Not MakeDirectory: FAT has no modes to set.
    if (mkdir(directory.c_str(), 0755) != 0)
        throw std::runtime_error("cannot make " + directory);
    for (const auto& file : std::filesystem::directory_iterator(Examples)) {
        std::string name = file.path().filename();
        std::string bytes = ReadBytes(file.path());
        if (name == "SCHEDULE.BBS")
            bytes += extra;
        WriteBytes(directory + "/" + (names.count(name) ? names.at(name) : name), bytes);
    }
    return Entries(directory);
}

// The program run on the BBS in directory, as docs/fat.md shows, with the
// arguments before it (strace, say).
RunResult RunOn(const std::string& directory, const std::vector<std::string>& before = {})
{
    std::vector<std::string> argv(before);
    std::vector<std::string> faked = AtNoonOf(Day);
    argv.insert(argv.end(), faked.begin(), faked.end());
    argv.insert(argv.end(), {VelktagBinary, "/Z1"});
    return RunProgram(argv, {"QXPATH=" + directory, "TZ=UTC", "ASAN_OPTIONS=detect_leaks=0"});
}

// What two runs on an ordinary directory show and leave.
struct Reference {
    std::string out, tagged, second;
};

const Reference& OnDisk(const std::string& extra = "")
{
    static std::map<std::string, Reference> known;
    if (!known.count(extra)) {
        TempDir place;
        std::string directory = place.path + "/BBS";
        PutExample(directory, {}, extra);
        Reference& reference = known[extra];
        reference.out = RunOn(directory).out;
        reference.tagged = ReadBytes(directory + "/SCHEDULE.BBS");
        reference.second = RunOn(directory).out;
    }
    return known[extra];
}

// The example BBS as D:\BBS on a FAT volume of its own.
struct ExampleOnFat : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(Usable(volume));
        entries = PutExample(directory);
    }
    FatVolume volume;
    std::string directory = volume.root + "/BBS";
    std::string file = directory + "/SCHEDULE.BBS";
    std::set<std::string> entries;
};

TEST_F(ExampleOnFat, TheExampleIsTaggedOnceAndNothingIsLeftBehind)
{
    RunResult run = RunOn(directory);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.ends_with(Completed)) << run.out;
    EXPECT_EQ(run.out, OnDisk().out);
    EXPECT_EQ(ReadFromVolume(file), OnDisk().tagged);
    EXPECT_EQ(Entries(directory), entries);
    EXPECT_EQ(Entries(volume.root), std::set<std::string>{"BBS"});

    RunResult second = RunOn(directory);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("already present"), std::string::npos) << second.out;
    EXPECT_EQ(second.out, OnDisk().second);
    EXPECT_EQ(ReadFromVolume(file), OnDisk().tagged);
    EXPECT_EQ(Entries(directory), entries);
}

// fusefat does not shorten a file opened with O_TRUNC, so a master copied
// over the tagged file would leave its tail; with the master named, as
// docs/fat.md and the man page show, every run writes the file whole from
// it, shorter than the night before's too.
TEST_F(ExampleOnFat, TheMasterNamedGivesAFreshFileEveryRun)
{
    const std::string recipe = "QXPATH=/srv/bbs VELKTAG_MASTER=SCHEDULE.MST velktag /Z1";
    std::string page = ReadBytes(std::string(VELKTAG_SOURCE_DIR) + "/docs/fat.md");
    EXPECT_NE(page.find("    " + recipe + "\n"), std::string::npos);
    RunResult man = RunProgram({"/usr/bin/man", "-l", std::string(VELKTAG_SOURCE_DIR) + "/man/velktag.1"},
                               {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "MANWIDTH=1000"});
    EXPECT_NE(man.out.find(recipe), std::string::npos);

    std::string example = ReadBytes(Examples + "/SCHEDULE.BBS");
    WriteBytes(directory + "/SCHEDULE.MST", example);
    WriteBytes(file, OnDisk().tagged + std::string(200, ';') + "\r\n");
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("run " + std::to_string(round));
        std::vector<std::string> argv = AtNoonOf(Day);
        argv.insert(argv.end(), {VelktagBinary, "/Z1"});
        RunResult run = RunProgram(argv, {"QXPATH=" + directory, "VELKTAG_MASTER=SCHEDULE.MST", "TZ=UTC"});
        EXPECT_TRUE(run.out.ends_with(Completed)) << run.out << run.err;
        // fusefat's one line: its syncs write nothing.
        EXPECT_NE(run.err.find(" is on fusefat, which never syncs its image"), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(ReadFromVolume(file), OnDisk().tagged);
        EXPECT_EQ(ReadFromVolume(directory + "/SCHEDULE.MST"), example);
    }
}

// FAT finds a name in any case: the schedule file and the mail bags are
// found however they were copied there, and the file keeps its spelling.
TEST(RunOnFat, NamesInEitherCaseAreFoundAndKeepTheirSpelling)
{
    FatVolume volume;
    ASSERT_TRUE(Usable(volume));
    const std::map<std::string, std::map<std::string, std::string>> spellings = {
        {"lower case", {{"SCHEDULE.BBS", "schedule.bbs"}, {"MBAG001.COM", "mbag001.com"}, {"MBAG002.COM", "mbag002.com"}}},
        {"upper case", {}},
        {"mixed", {{"SCHEDULE.BBS", "Schedule.Bbs"}, {"MBAG001.COM", "MBag001.Com"}, {"MBAG002.COM", "mbag002.COM"}}},
    };
    int number = 0;
    for (const auto& [spelling, names] : spellings) {
        SCOPED_TRACE(spelling);
        std::string directory = volume.root + "/BBS" + std::to_string(++number);
        std::set<std::string> entries = PutExample(directory, names);
        std::string schedule = directory + "/" + (names.count("SCHEDULE.BBS") ? names.at("SCHEDULE.BBS") : "SCHEDULE.BBS");
        RunResult run = RunOn(directory);
        EXPECT_EQ(run.out, OnDisk().out) << "the report, the mail bags 001|002 among it";
        EXPECT_EQ(ReadFromVolume(schedule), OnDisk().tagged);
        EXPECT_EQ(Entries(directory), entries);
    }
}

// Extra bytes that make the example schedule file fill its clusters
// exactly, so that the tag needs another.
std::string ClusterPadding(size_t clusterSize)
{
    size_t size = ReadBytes(Examples + "/SCHEDULE.BBS").size();
    std::string line = "; padding\r\n";
    size_t rest = (clusterSize - (size + line.size()) % clusterSize) % clusterSize;
    return line.substr(0, 2) + std::string(rest, '.') + line.substr(2);
}

// A file mounted onto its own name cannot be renamed over: it is written
// in place, where fusefat cannot reserve the new length. The new length
// fits in the file's last cluster, or needs another, which a full volume
// does not have.
TEST(RunOnFat, AFileWrittenInPlaceIsTaggedOrKeptWhole)
{
    struct Case {
        const char* what;
        bool padded;
        bool full;
        bool tagged;
    } cases[] = {
        {"growing within its last cluster", false, false, true},
        {"needing another cluster", true, false, true},
        {"growing within its last cluster, the volume full", false, true, true},
        {"needing another cluster, the volume full", true, true, false},
    };
    // The volumes and the mounts onto the file are this process's only.
    EnterPrivateMountNamespace();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FatVolume volume;
        ASSERT_TRUE(Usable(volume));
        std::string extra = c.padded ? ClusterPadding(volume.clusterSize) : "";
        std::string directory = volume.root + "/BBS";
        std::set<std::string> entries = PutExample(directory, {}, extra);
        std::string file = directory + "/SCHEDULE.BBS";
        std::string old = ReadFromVolume(file);
        if (c.full)
            FillVolume(volume);
        RunResult run;
        {
            ScopedBindMount onto(file, file);
            run = RunOn(directory);
        }
        EXPECT_TRUE(run.out.ends_with(c.tagged ? Completed : FullDisk)) << run.out;
        EXPECT_EQ(ReadFromVolume(file), c.tagged ? OnDisk(extra).tagged : old);
        EXPECT_EQ(Entries(directory), entries);
    }
}

// A rename refused as busy puts the new file's content in place, read
// through a descriptor of its own: the one that wrote it shows fusefat's
// file as it was when opened, empty.
TEST_F(ExampleOnFat, ARenameRefusedAsBusyGoesInPlaceWithTheNewContent)
{
    RunResult run = RunOn(directory, {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e",
                                      "trace=rename,renameat,renameat2", "-e",
                                      "inject=rename,renameat,renameat2:error=EBUSY"});
    EXPECT_TRUE(run.out.ends_with(Completed)) << run.out << run.err;
    EXPECT_EQ(ReadFromVolume(file), OnDisk().tagged);
    EXPECT_EQ(Entries(directory), entries);
}

// FAT is written in place: the tag fails only where it needs another
// cluster, which a full volume does not have.
TEST_F(ExampleOnFat, AFullVolumeGives61AndKeepsTheOldFile)
{
    std::string padded = volume.root + "/PADDED";
    std::set<std::string> before = PutExample(padded, {}, ClusterPadding(volume.clusterSize));
    std::string old = ReadFromVolume(padded + "/SCHEDULE.BBS");
    FillVolume(volume);

    RunResult run = RunOn(padded);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("~VELK Zone 1/919"), std::string::npos) << "the report comes first";
    EXPECT_TRUE(run.out.ends_with(FullDisk)) << run.out;
    EXPECT_EQ(ReadFromVolume(padded + "/SCHEDULE.BBS"), old);
    EXPECT_EQ(Entries(padded), before);
}

// The kernel's own vfat driver, where this kernel has one and a loop
// device can hold the image: every file has the mount's owner and mode,
// and fchown or fchmod to any other fails with EPERM (the mount is not
// "quiet"), so none is asked for.
TEST(RunOnFat, TheKernelsVfatDriverKeepsTheMountsOwnerAndMode)
{
    EnterPrivateMountNamespace();
    TempDir place;
    std::string image = place.path + "/disk.img";
    std::string root = place.path + "/volume";
    const std::vector<std::string> tools{"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    ASSERT_EQ(RunProgram({"/usr/sbin/mkfs.vfat", "-C", image, "8192"}, tools).status, 0);
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    RunResult mounted = RunProgram(
        {"/usr/bin/mount", "-t", "vfat", "-o", "loop,uid=1500,gid=1500,fmask=0113,dmask=0002", image, root}, tools);
    if (mounted.status != 0)
        GTEST_SKIP() << "no vfat driver or loop device in this kernel (FAT is tested through fusefat): " << mounted.err;
    struct Unmount {
        std::string root;
        ~Unmount() { umount2(root.c_str(), MNT_DETACH); }
    } unmount{root};

    std::string directory = root + "/BBS";
    std::set<std::string> entries = PutExample(directory);
    RunResult run = RunOn(directory);
    EXPECT_TRUE(run.out.ends_with(Completed)) << run.out << run.err;
    EXPECT_EQ(ReadFromVolume(directory + "/SCHEDULE.BBS"), OnDisk().tagged);
    EXPECT_EQ(Entries(directory), entries);
    struct stat after {};
    ASSERT_EQ(stat((directory + "/SCHEDULE.BBS").c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, 1500u);
    EXPECT_EQ(after.st_gid, 1500u);
    EXPECT_EQ(after.st_mode & 07777, 0664u);
}

}  // namespace
