// The seam of the host layer, read from the sources: what a second host
// layer implements needs no POSIX header, the portable rules call nothing
// of POSIX, and only the system call wrappers know about EINTR.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path SourceDir = fs::path(VELKTAG_SOURCE_DIR) / "src";

struct Source {
    std::string file;  // from src/
    std::string text;
};

// The .h and .cpp files below folder, or directly in it.
std::vector<Source> SourcesIn(const fs::path& folder, bool below)
{
    std::vector<Source> sources;
    auto add = [&](const fs::directory_entry& entry) {
        std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
            return;
        std::ifstream in(entry.path());
        std::ostringstream text;
        text << in.rdbuf();
        sources.push_back({fs::relative(entry.path(), SourceDir).generic_string(), text.str()});
    };
    if (below) {
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            add(entry);
    } else {
        for (const auto& entry : fs::directory_iterator(folder))
            add(entry);
    }
    return sources;
}

// The headers of POSIX that no portable file may need.
const std::regex PosixInclude(R"re(#\s*include\s*<(sys/[^>]+|unistd\.h|fcntl\.h|dirent\.h|termios\.h|)re"
                              R"re(iconv\.h|langinfo\.h|pwd\.h|grp\.h|poll\.h)>)re");
const std::regex PosixLayerInclude(R"re(#\s*include\s*"host/posix/)re");

// src/host/ itself holds the public headers, which every host layer
// implements, and the rules all of them share.
TEST(HostSeam, PublicHeadersAndSharedRulesNeedNothingOfPosix)
{
    std::vector<Source> sources = SourcesIn(SourceDir / "host", false);
    ASSERT_GT(sources.size(), 10u);
    for (const Source& source : sources) {
        EXPECT_FALSE(std::regex_search(source.text, PosixInclude)) << source.file << " includes a POSIX header";
        EXPECT_FALSE(std::regex_search(source.text, PosixLayerInclude)) << source.file << " reaches into host/posix/";
    }
}

// The layers above the host see its public headers only.
TEST(HostSeam, AboveTheHostOnlyItsPublicHeaders)
{
    for (const char* folder : {"run", "tag", "schedule", "support"}) {
        for (const Source& source : SourcesIn(SourceDir / folder, true)) {
            EXPECT_FALSE(std::regex_search(source.text, PosixLayerInclude))
                << source.file << " includes a header of the POSIX host layer";
        }
    }
}

// A call interrupted by a signal is made again in one place only.
TEST(HostSeam, OnlyTheSystemCallWrappersRetryInterruptedCalls)
{
    const std::regex retry(R"re(\bEINTR\b|\bRetryInterrupted\b)re");
    std::vector<Source> sources = SourcesIn(SourceDir, true);
    bool wrappersSeen = false;
    for (const Source& source : sources) {
        if (source.file.rfind("host/posix/posix_calls.", 0) == 0) {
            wrappersSeen = wrappersSeen || std::regex_search(source.text, retry);
            continue;
        }
        EXPECT_FALSE(std::regex_search(source.text, retry)) << source.file << " handles EINTR itself";
    }
    EXPECT_TRUE(wrappersSeen) << "the wrappers' own rule is gone";
}

}  // namespace
