// Two runs at one hard-linked file whose directory cannot be locked (NFS,
// a directory the run may search but not read): a run mending the file
// and a run writing it never overlap, whichever comes first. Each run is
// held by strace at the call that opens its window, so the order is
// certain; the file ends old or new, and only a run that left it new says
// it succeeded.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "paused_run.h"
#include "test_support.h"

namespace {

// Blanks around each line go: the tagged file is shorter, so a write cut
// between its bytes and its cut is neither old nor new.
const std::string Padded = "      NAME=My BBS                              \r\n"
                           "      NET=123                                  \r\n"
                           "      NODE=45                                  \r\n"
                           "      CITY=Raleigh                             \r\n"
                           "      AREA=919                                 \r\n";
const std::string Completed = "Exiting successfully.\r\n";

// The directory's lock refused as on NFS (its first flock is the
// directory's), the file's own locks as they are.
const std::string NoDirectoryLock = "flock:error=ENOLCK:when=1";

struct TwoRuns : ::testing::Test {
    void SetUp() override
    {
        WriteBytes(bbs.file(), Padded);
        ASSERT_EQ(link(bbs.file().c_str(), (links.path + "/SCHEDULE.LNK").c_str()), 0);
        TempDir alone;
        WriteBytes(alone.path + "/SCHEDULE.BBS", Padded);
        ASSERT_EQ(link((alone.path + "/SCHEDULE.BBS").c_str(), (links.path + "/ALONE.LNK").c_str()), 0);
        RunResult run = RunVelktag({"/Z1"}, Env(alone.path));
        ASSERT_TRUE(run.out.ends_with(Completed)) << run.out << run.err;
        tagged = ReadBytes(alone.path + "/SCHEDULE.BBS");
        ASSERT_LT(tagged.size(), Padded.size());
    }
    std::vector<std::string> Env(const std::string& path) const
    {
        return {"QXPATH=" + path, "TZ=UTC", "HOME=" + home.path, "ASAN_OPTIONS=detect_leaks=0"};
    }
    // A run held after the call's when-th end, the directory's lock refused.
    std::vector<std::string> HeldAt(const std::string& call, int when) const
    {
        return {"-e", "trace=fcntl,flock,pwrite64", "-e", "inject=" + NoDirectoryLock, "-e",
                "inject=" + call + ":signal=SIGSTOP:when=" + std::to_string(when)};
    }
    BbsDirectory bbs{""};
    TempDir links;
    TempDir home;
    std::string tagged;
};

// Waits until the run is held or has ended: whether it is held.
bool HeldOrEnded(PausedRun& run)
{
    for (int wait = 0; wait < 1000; ++wait) {
        if (run.Stopped())
            return true;
        int status = 0;
        if (waitpid(run.tracer, &status, WNOHANG) == run.tracer) {
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            run.tracer = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the run neither stopped nor ended";
    return false;
}

// The output of a run, held or ended: let go, then read.
std::string Finished(PausedRun& run, bool held)
{
    return held ? run.Continue() : ReadFromStart(run.out);
}

// The last fcntl call that strace showed of the program.
std::string LastFcntl(const PausedRun& run)
{
    std::string trace = ReadBytes(run.log);
    size_t call = trace.rfind("fcntl(");
    return call == std::string::npos ? "" : trace.substr(call, trace.find('\n', call) - call);
}

TEST_F(TwoRuns, AMendAndAWriteNeverOverlap)
{
    const std::vector<std::string> program{VelktagBinary, "/Z1"};
    struct Order {
        const char* what;
        bool menderFirst;
    } orders[] = {
        // The mender held past its lock (its second fcntl: the first dups
        // the directory), then the writer comes to its bytes.
        {"the mender first, held past its lock", true},
        // The writer held between its bytes and its cut, its journal
        // there, when the mender comes to its lock.
        {"the writer first, held before its cut", false},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.what);
        WriteBytes(bbs.file(), Padded);
        std::unique_ptr<PausedRun> mender, writer;
        auto start = [&](std::unique_ptr<PausedRun>& run, const std::string& call, int when) {
            run = std::make_unique<PausedRun>(program, Env(bbs.dir.path), HeldAt(call, when));
            return HeldOrEnded(*run);
        };
        bool menderHeld = false, writerHeld = false;
        if (order.menderFirst) {
            ASSERT_TRUE(menderHeld = start(mender, "fcntl", 2)) << "the mender never came to its lock";
            EXPECT_NE(LastFcntl(*mender).find("LK,"), std::string::npos) << LastFcntl(*mender);
            writerHeld = start(writer, "pwrite64", 1);
        } else {
            ASSERT_TRUE(writerHeld = start(writer, "pwrite64", 1)) << "the writer never came to its bytes";
            menderHeld = start(mender, "fcntl", 2);
        }
        // The mender goes on while the writer is held, if it is.
        std::string menderSaid = Finished(*mender, menderHeld);
        std::string writerSaid = Finished(*writer, writerHeld);

        std::string left = ReadBytes(bbs.file());
        EXPECT_TRUE(left == Padded || left == tagged) << "neither old nor new: " << left;
        for (const std::string* said : {&menderSaid, &writerSaid}) {
            if (said->ends_with(Completed)) {
                EXPECT_EQ(left, tagged) << "a run said it succeeded, the file not new: " << *said;
            }
        }
        EXPECT_NE(menderSaid.ends_with(Completed), writerSaid.ends_with(Completed))
            << "one run tags the file:\n" << menderSaid << mender->Errors() << "\n" << writerSaid
            << writer->Errors();
        EXPECT_EQ(Entries(bbs.dir.path), std::set<std::string>{"SCHEDULE.BBS"});
    }
}

}  // namespace
