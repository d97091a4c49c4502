// The include structure of src/, read from the #include lines: each folder
// includes only the folders below it, and no file reaches itself again.
// The seam of the host layer too: what a second host layer implements or
// shares needs nothing of POSIX, and only the system call wrappers know
// about EINTR.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path SourceDir = fs::path(VELKTAG_SOURCE_DIR) / "src";

// The folders of the program and what each may include: the run on top,
// the tag and the schedule file side by side, the support routines, the
// host layer, and the runtime library at the bottom. "" is src/ itself.
// Within the host: the platform layers implement the seam's public headers
// and the primitives of portable/, which stands under both and includes
// nothing above it; the seam itself (host/) sees no platform.
const std::map<std::string, std::set<std::string>> MayInclude = {
    {"", {"run", "tag", "schedule", "support", "host", "runtime"}},
    {"run", {"tag", "schedule", "support", "host", "runtime"}},
    {"tag", {"support", "host", "runtime"}},
    {"schedule", {"support", "host", "runtime"}},
    {"support", {"host", "runtime"}},
    {"host/posix", {"host", "host/portable"}},
    {"host/win32", {"host", "host/portable"}},
    {"host", {"host/portable", "runtime"}},
    {"host/portable", {}},
    {"runtime", {}},
};

using Graph = std::map<std::string, std::set<std::string>>;

struct Include {
    std::string file;      // the including file, from src/
    std::string included;  // the file it names, from src/
};

std::vector<Include> IncludesOfSources()
{
    const std::regex includeLine(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<Include> includes;
    for (const auto& entry : fs::recursive_directory_iterator(SourceDir)) {
        std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
            continue;
        std::string file = fs::relative(entry.path(), SourceDir).generic_string();
        std::ifstream in(entry.path());
        std::smatch match;
        for (std::string line; std::getline(in, line);)
            if (std::regex_search(line, match, includeLine))
                includes.push_back({file, match[1]});
    }
    return includes;
}

// The layer of a file: its folder below src/, the host's own folders
// apart ("host/posix").
std::string FolderOf(const std::string& file)
{
    size_t slash = file.find('/');
    if (slash == std::string::npos)
        return "";
    std::string folder = file.substr(0, slash);
    size_t inner = file.find('/', slash + 1);
    if (folder == "host" && inner != std::string::npos)
        return file.substr(0, inner);
    return folder;
}

// A header and its source are one unit: "host/dos_names" for both.
std::string UnitOf(const std::string& file)
{
    return file.substr(0, file.rfind('.'));
}

// The sets of nodes that reach each other through the edges (Tarjan's
// strongly connected components), those of more than one node only.
std::set<std::set<std::string>> CirclesOf(const Graph& graph)
{
    std::map<std::string, int> index, lowest;
    std::vector<std::string> stack;
    std::set<std::string> onStack;
    std::set<std::set<std::string>> circles;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& node) {
        index[node] = lowest[node] = next++;
        stack.push_back(node);
        onStack.insert(node);
        auto edges = graph.find(node);
        if (edges != graph.end()) {
            for (const std::string& to : edges->second) {
                if (!index.count(to)) {
                    visit(to);
                    lowest[node] = std::min(lowest[node], lowest[to]);
                } else if (onStack.count(to)) {
                    lowest[node] = std::min(lowest[node], index[to]);
                }
            }
        }
        if (lowest[node] != index[node])
            return;
        std::set<std::string> component;
        std::string member;
        do {
            member = stack.back();
            stack.pop_back();
            onStack.erase(member);
            component.insert(member);
        } while (member != node);
        if (component.size() > 1)
            circles.insert(component);
    };
    for (const auto& [node, edges] : graph)
        if (!index.count(node))
            visit(node);
    return circles;
}

std::string Listed(const std::set<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " <-> ") + name;
    return text;
}

TEST(Layers, EveryIncludeNamesAFileOfTheProgram)
{
    std::vector<Include> includes = IncludesOfSources();
    ASSERT_GT(includes.size(), 50u);
    for (const Include& include : includes)
        EXPECT_TRUE(fs::is_regular_file(SourceDir / include.included)) << include.file << ": " << include.included;
}

TEST(Layers, EachFolderIncludesOnlyTheFoldersBelowIt)
{
    for (const Include& include : IncludesOfSources()) {
        std::string from = FolderOf(include.file), to = FolderOf(include.included);
        auto allowed = MayInclude.find(from);
        ASSERT_NE(allowed, MayInclude.end()) << "a folder of no layer: src/" << from;
        if (to != from) {
            EXPECT_TRUE(allowed->second.count(to)) << include.file << " climbs to " << include.included;
        }
    }
}

TEST(Layers, NoIncludeCircleBetweenFoldersOrFiles)
{
    Graph folders(MayInclude.begin(), MayInclude.end());
    EXPECT_EQ(CirclesOf(folders), std::set<std::set<std::string>>{}) << "the layers themselves";

    Graph units;
    folders.clear();
    for (const Include& include : IncludesOfSources()) {
        std::string from = UnitOf(include.file), to = UnitOf(include.included);
        units[from];
        if (to != from)
            units[from].insert(to);
        if (FolderOf(include.file) != FolderOf(include.included))
            folders[FolderOf(include.file)].insert(FolderOf(include.included));
    }
    for (const auto& circle : CirclesOf(folders))
        ADD_FAILURE() << "folders in a circle: " << Listed(circle);
    for (const auto& circle : CirclesOf(units))
        ADD_FAILURE() << "files in a circle: " << Listed(circle);
}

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
// implements, and src/host/portable/ the rules all of them share.
TEST(HostSeam, PublicHeadersAndSharedRulesNeedNothingOfPosix)
{
    std::vector<Source> sources = SourcesIn(SourceDir / "host", false);
    ASSERT_GT(sources.size(), 5u);
    std::vector<Source> shared = SourcesIn(SourceDir / "host" / "portable", true);
    ASSERT_GT(shared.size(), 5u);
    sources.insert(sources.end(), shared.begin(), shared.end());
    for (const Source& source : sources) {
        EXPECT_FALSE(std::regex_search(source.text, PosixInclude)) << source.file << " includes a POSIX header";
        EXPECT_FALSE(std::regex_search(source.text, PosixLayerInclude)) << source.file << " reaches into host/posix/";
    }
}

// The layers above the host see its public headers only: nothing of a
// platform's folder, nothing of the rules the host layers share.
TEST(HostSeam, AboveTheHostOnlyItsPublicHeaders)
{
    const std::regex hostInternals(R"re(#\s*include\s*"host/(posix|win32|portable)/)re");
    for (const Source& source : SourcesIn(SourceDir, true)) {
        if (source.file.rfind("host/", 0) != 0) {
            EXPECT_FALSE(std::regex_search(source.text, hostInternals))
                << source.file << " includes a header of the host's own";
        }
    }
}

// The host answers every failure, returned; the run raises it above.
TEST(HostSeam, TheHostNeverRaises)
{
    const std::regex raise(R"re(\bRaiseError\b|#\s*include\s*"runtime/errors\.h")re");
    for (const Source& source : SourcesIn(SourceDir / "host", true))
        EXPECT_FALSE(std::regex_search(source.text, raise)) << source.file << " raises";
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
