// A BBS directory written by DOS tools (8.3 entries, no long names; made
// with mtools into an image), one run through fusefat, then the directory
// read back from the image: the DOS names that DOS programs open are the
// same, and the schedule file is tagged.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string Examples = std::string(VELKTAG_SOURCE_DIR) + "/examples/bbs";
const std::vector<std::string> Tools{"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "MTOOLS_SKIP_CHECK=1"};
const std::vector<std::string> DosFiles{"SCHEDULE.BBS", "MBAG001.COM", "MBAG002.COM"};

RunResult Tool(const std::vector<std::string>& argv)
{
    return RunProgram(argv, Tools);
}

// fsck.fat's listing of the image: one "Checking file" line a file, with
// "(~1)" after a long name over a made-up short one.
std::string Listing(const std::string& image)
{
    return Tool({"/usr/sbin/fsck.fat", "-n", "-l", image}).out;
}

TEST(RunOnFat, DosMadeEntriesKeepTheirShortNamesThroughARun)
{
    TempDir place;
    std::string image = place.path + "/disk.img";
    std::string mountPoint = place.path + "/volume";
    ASSERT_EQ(Tool({"/usr/sbin/mkfs.vfat", "-C", image, "8192"}).status, 0);
    ASSERT_EQ(Tool({"/usr/bin/mmd", "-i", image, "::/BBS"}).status, 0);
    for (const std::string& name : DosFiles) {
        RunResult copied = Tool({"/usr/bin/mcopy", "-i", image, Examples + "/" + name, "::/BBS/" + name});
        ASSERT_EQ(copied.status, 0) << "mtools (scripts/install-deps.sh installs it): " << copied.err;
    }
    std::string before = Listing(image);
    for (const std::string& name : DosFiles)
        ASSERT_NE(before.find("Checking file /BBS/" + name + "\n"), std::string::npos) << before;

    // The tagged file, as a run on an ordinary disk leaves it.
    TempDir disk;
    for (const std::string& name : DosFiles)
        WriteBytes(disk.path + "/" + name, ReadBytes(Examples + "/" + name));
    RunVelktagOn("1991-03-15", {"/Z1"}, {"QXPATH=" + disk.path});
    std::string tagged = ReadBytes(disk.path + "/SCHEDULE.BBS");

    ASSERT_EQ(RunProgram({"/usr/bin/mkdir", mountPoint}, Tools).status, 0);
    RunResult mounted = Tool({"/usr/bin/fusefat", "-o", "rw+", image, mountPoint});
    ASSERT_EQ(mounted.status, 0) << mounted.err;
    RunResult run = RunVelktagOn("1991-03-15", {"/Z1"}, {"QXPATH=" + mountPoint + "/BBS"});
    // Unmounted before anything is read from the image.
    for (int attempt = 0; attempt < 50 && Tool({"/usr/bin/fusermount", "-u", mountPoint}).status != 0; ++attempt)
        usleep(20000);
    EXPECT_TRUE(run.out.ends_with("Exiting successfully.\r\n")) << run.out << run.err;

    EXPECT_EQ(Listing(image), before) << "the same entries, no long name over a made-up short one";
    RunResult content = Tool({"/usr/bin/mtype", "-i", image, "::/BBS/SCHEDULE.BBS"});
    EXPECT_EQ(content.out, tagged);
}

}  // namespace
