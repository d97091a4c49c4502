// What an operator installs: the man page, the files that `cmake --install`
// and the Debian package put in place, and how the shipped binary is linked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "runtime/errors.h"
#include "readme_text.h"
#include "runtime/sysop_words.h"
#include "test_support.h"

namespace {

const std::string SourceDir = VELKTAG_SOURCE_DIR;
const std::string BuildDir = VELKTAG_BUILD_DIR;
const std::string ManPage = SourceDir + "/man/velktag.1";
const std::vector<std::string> ToolEnv{"PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8", "HOME=/tmp"};

std::vector<std::string> WithEnv(std::vector<std::string> env, const std::vector<std::string>& more)
{
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

// The page as `man` shows it, one line per paragraph, so that a message is
// never split by the line filling.
RunResult RenderManPage(const std::string& page)
{
    return RunProgram({"/usr/bin/man", "--warnings", "-l", page}, WithEnv(ToolEnv, {"MANWIDTH=1000"}));
}

// The build's install manifest is the record of the user's own install,
// which the README's uninstall reads; an install or a package made here
// rewrites it. So each is made under this lock, one at a time across the
// test processes, and the manifest is put back as it was (or removed again
// when there was none).
class ManifestKept {
public:
    ManifestKept() : lock(open((BuildDir + "/install_manifest.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        EXPECT_EQ(flock(lock, LOCK_EX), 0) << "the manifest's lock";
        struct stat info {};
        existed = stat(Manifest.c_str(), &info) == 0;
        if (existed)
            bytes = ReadBytes(Manifest);
    }
    ~ManifestKept()
    {
        if (existed)
            WriteBytes(Manifest, bytes);
        else
            unlink(Manifest.c_str());
        close(lock);
    }
    ManifestKept(const ManifestKept&) = delete;
    ManifestKept& operator=(const ManifestKept&) = delete;

private:
    const std::string Manifest = BuildDir + "/install_manifest.txt";
    int lock;
    bool existed = false;
    std::string bytes;
};

bool IsExecutableFile(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) != 0;
}

// A successful run of a binary on a fresh BBS directory, by its output.
void ExpectSuccessfulRun(const std::string& binary)
{
    TempDir bbs;
    WriteBytes(bbs.path + "/SCHEDULE.BBS", "NET=123\r\nNODE=45\r\nNAME=My BBS\r\nCITY=Raleigh\r\nAREA=919\r\n");
    RunResult run = RunProgram({binary, "/Z1"}, {"QXPATH=" + bbs.path});
    EXPECT_NE(run.out.find("Exiting successfully.\r\n"), std::string::npos) << binary << ":\n" << run.out;
}

TEST(ManPage, RendersWithoutWarningsInTheUsualSections)
{
    RunResult groff = RunProgram({"/usr/bin/groff", "-man", "-ww", "-z", ManPage}, ToolEnv);
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.err, "");

    RunResult man = RunProgram({"/usr/bin/man", "--warnings", "-l", ManPage}, WithEnv(ToolEnv, {"MANWIDTH=80"}));
    EXPECT_EQ(man.status, 0);
    EXPECT_EQ(man.err, "");
    for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "FILES", "EXIT STATUS",
                                "EXAMPLES", "DIAGNOSTICS"})
        EXPECT_TRUE(std::regex_search(man.out, std::regex(std::string("\n") + heading + "\n"))) << heading;
    for (const char* item : {"QXPATH", "QXDRIVE_X", "SCHEDULE.BBS", "MBAG???.COM", ".SCHEDULE.BBS.velktag-new", ".SCHEDULE.BBS.velktag-old",
                             "Always 0", "VELKTAG_EXIT_STATUS"})
        EXPECT_NE(man.out.find(item), std::string::npos) << item;
}

// Every number the program can report must be explained under its own
// message, and every message the run prints must be there word for word.
TEST(ManPage, DiagnosticsListEveryErrorNumberAndMessage)
{
    RunResult man = RenderManPage(ManPage);
    ASSERT_EQ(man.status, 0) << man.err;
    int listed = 0;
    for (int number = 1; number <= 255; ++number) {
        std::string message = ErrorMessage(static_cast<int16_t>(number));
        if (message == "Unprintable error")
            continue;
        ++listed;
        std::string literal = std::regex_replace(message, std::regex(R"([.^$|()\[\]{}*+?\\/])"), "\\$&");
        std::regex entry("\n +" + std::to_string(number) + " +" + literal);
        EXPECT_TRUE(std::regex_search(man.out, entry)) << number << " " << message;
    }
    EXPECT_GT(listed, 0);
    for (const char* text :
         {"QX Path must be SET.  (EX: SET QXPATH=D:\\QX)",
          "~VELK line is already present, please make a fresh copy of your SCHEDULE file    back onto SCHEDULE.BBS.",
          "current tag line is too long, it must be less than 142 characters.", "Exiting successfully.",
          "Aborting with error N", "Hit any key to return to system", "Unprintable error"})
        EXPECT_NE(man.out.find(text), std::string::npos) << text;
}

// A plain-text rendering (man | col -b) shows no italics, so a placeholder
// reads as one only in capitals: no word stands twice in a row ("the
// journal journal"), and the program's own lines on standard error are
// there with their placeholders in capitals, at every width.
TEST(ManPage, PlaceholdersReadAsWordsInPlainText)
{
    const struct {
        Say say;
        std::vector<std::pair<std::string, std::string>> placeholders;
    } words[] = {
        {Say::JournalPutBack, {{"path", "FILE"}, {"journal", "JOURNAL"}}},
        {Say::JournalLeftAlone, {{"path", "FILE"}, {"journal", "JOURNAL"}}},
    };
    const std::regex doubled(R"(\b(\w+)\s+\1\b)");
    for (const char* width : {"80", "1000"}) {
        SCOPED_TRACE(width);
        RunResult man = RunProgram({"/bin/sh", "-c", "/usr/bin/man -l \"$0\" | /usr/bin/col -b", ManPage},
                                   WithEnv(ToolEnv, {std::string("MANWIDTH=") + width}));
        ASSERT_EQ(man.status, 0) << man.err;
        std::string text = std::regex_replace(man.out, std::regex(R"(\s+)"), " ");
        std::smatch match;
        EXPECT_FALSE(std::regex_search(text, match, doubled)) << match.str();
        std::vector<std::string> lines{"velktag /Zzone", "Aborting with error N", "MESSAGE while ending the run",
                                       "NAME-HASH.velktag-journal", "QXDRIVE_X"};
        for (const auto& [say, placeholders] : words)
            lines.push_back(FilledWords(SysopWords(say), placeholders));
        for (const std::string& line : lines)
            EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

std::string Gunzipped(const std::string& path)
{
    RunResult gunzip = RunProgram({"/bin/gzip", "-dc", path}, ToolEnv);
    EXPECT_EQ(gunzip.status, 0) << path << ": " << gunzip.err;
    return gunzip.out;
}

// The documents every install puts in place: the man page and the
// changelog compressed, the licence as the copyright file.
void ExpectDocuments(const std::string& prefix)
{
    EXPECT_EQ(Gunzipped(prefix + "/share/man/man1/velktag.1.gz"), ReadBytes(ManPage));
    EXPECT_EQ(Gunzipped(prefix + "/share/doc/velktag/changelog.gz"),
              ReadBytes(SourceDir + "/packaging/debian/changelog"));
    EXPECT_EQ(ReadBytes(prefix + "/share/doc/velktag/copyright"), ReadBytes(SourceDir + "/LICENSE"));
}

TEST(Install, PutsTheBinaryAndTheDocumentsUnderThePrefix)
{
    TempDir dest;
    RunResult install;
    {
        ManifestKept kept;
        install = RunProgram({VELKTAG_CMAKE, "--install", BuildDir, "--prefix", "/usr"},
                             WithEnv(ToolEnv, {"DESTDIR=" + dest.path}));
    }
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    std::string binary = dest.path + "/usr/bin/velktag";
    ASSERT_TRUE(IsExecutableFile(binary));
    ExpectDocuments(dest.path + "/usr");
    ExpectSuccessfulRun(binary);

    // `man velktag` finds the installed page by its name.
    std::string page = dest.path + "/usr/share/man/man1/velktag.1.gz";
    RunResult found = RunProgram({"/usr/bin/man", "-w", "velktag"},
                                 WithEnv(ToolEnv, {"MANPATH=" + dest.path + "/usr/share/man"}));
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, page + "\n");
    RunResult shown = RunProgram({"/usr/bin/man", "velktag"},
                                 WithEnv(ToolEnv, {"MANPATH=" + dest.path + "/usr/share/man", "MANWIDTH=80"}));
    EXPECT_NE(shown.out.find("velktag - append a network tag"), std::string::npos) << shown.err;
}

// The README's install from the source tree and its uninstall, as written
// but for the build directory, as root in a mount namespace of their own
// over a /usr/local as a fresh Debian has it (bin and share/man): the
// uninstall leaves exactly that again.
TEST(Install, TheReadmesUninstallLeavesUsrLocalAsItWas)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the recipe is run as root";
    std::string readme = ReadBytes(SourceDir + "/README.md");
    std::vector<std::string> recipe;
    for (const char* start : {"cmake --install build-release", "xargs -d '\\n' rm -f < build-release/",
                              "rmdir --ignore-fail-on-non-empty /usr/local/"}) {
        size_t at = readme.find("\n    " + std::string(start));
        ASSERT_NE(at, std::string::npos) << start;
        std::string line = readme.substr(at + 5, readme.find('\n', at + 5) - at - 5);
        for (size_t dir; (dir = line.find("build-release")) != std::string::npos;)
            line.replace(dir, 13, BuildDir);
        recipe.push_back(line);
    }
    std::string script = "mount -t tmpfs tmpfs /usr/local && mkdir -p /usr/local/bin /usr/local/share/man && " +
                         recipe[0] + " >/dev/null && test -x /usr/local/bin/velktag && " + recipe[1] + " && " +
                         recipe[2] + " && cd /usr/local && find . | sort";
    RunResult run;
    {
        ManifestKept kept;
        run = RunProgram({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script},
                         ToolEnv);
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, ".\n./bin\n./share\n./share/man\n") << run.err;
}

// The version is the same wherever it is written.
TEST(Install, VersionAgreesInTheProgramTheManPageAndTheChangelog)
{
    RunResult version = RunVelktag({"--version"}, {});
    EXPECT_EQ(version.out, "velktag " VELKTAG_VERSION "\n");
    EXPECT_NE(ReadBytes(ManPage).find("\"velktag " VELKTAG_VERSION "\""), std::string::npos);
    std::string changelog = ReadBytes(SourceDir + "/packaging/debian/changelog");
    EXPECT_EQ(changelog.substr(0, changelog.find('\n')), "velktag (" VELKTAG_VERSION ") unstable; urgency=medium");
}

// clang has no __builtin_va_arg_pack, so glibc's headers give it no
// fortified printf family, and snprintf is the program's one call that has
// a fortified form: a clang build is hardened in all but that.
#if VELKTAG_HARDENED
const bool FortifiesCalls =
#if defined(__clang__)
    false;
#else
    true;
#endif
#endif

// The Debian package, made once from this build by cpack, as
// `cpack -G DEB` in the build directory makes it.
class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        out = new TempDir;
        RunResult cpack;
        {
            ManifestKept kept;
            cpack = RunProgram({VELKTAG_CPACK, "-G", "DEB", "-B", out->path, "--config", BuildDir + "/CPackConfig.cmake"},
                               ToolEnv);
        }
        ASSERT_EQ(cpack.status, 0) << cpack.out << cpack.err;
        for (const auto& entry : std::filesystem::directory_iterator(out->path))
            if (entry.path().extension() == ".deb")
                deb = entry.path();
        ASSERT_NE(deb, "") << cpack.out;
    }
    static void TearDownTestSuite() { delete out; }
    void SetUp() override { ASSERT_NE(deb, ""); }

    static TempDir* out;
    static std::string deb;
};
TempDir* Package::out = nullptr;
std::string Package::deb;

// At lintian's own level nothing is found; of the hints below it, none is
// about the hardening of a hardened build.
TEST_F(Package, LintianFindsNoErrorOrWarning)
{
    RunResult lintian = RunProgram({"/usr/bin/lintian", "--display-info", "--tag-display-limit", "0", deb}, ToolEnv);
    EXPECT_EQ(lintian.status, 0) << lintian.out << lintian.err;
    EXPECT_FALSE(std::regex_search(lintian.out, std::regex("(^|\n)[EW]: "))) << lintian.out;
#if VELKTAG_HARDENED
    std::string hints = lintian.out;
    if (!FortifiesCalls)
        hints = std::regex_replace(hints, std::regex("hardening-no-fortify-functions"), "");
    EXPECT_EQ(hints.find("hardening-"), std::string::npos) << lintian.out;
#endif
}

TEST_F(Package, HoldsTheProgramItsManPageChangelogAndCopyright)
{
    RunResult contents = RunProgram({"/usr/bin/dpkg-deb", "-c", deb}, ToolEnv);
    ASSERT_EQ(contents.status, 0) << contents.err;
    std::vector<std::string> files;
    std::smatch match;
    std::regex entry("(-[rwx-]{9}) root/root .* \\./(\\S+)");
    for (std::sregex_iterator it(contents.out.begin(), contents.out.end(), entry), end; it != end; ++it)
        files.push_back((*it)[1].str() + " " + (*it)[2].str());
    EXPECT_EQ(files, (std::vector<std::string>{
                         "-rwxr-xr-x usr/bin/velktag",
                         "-rw-r--r-- usr/share/doc/velktag/changelog.gz",
                         "-rw-r--r-- usr/share/doc/velktag/copyright",
                         "-rw-r--r-- usr/share/man/man1/velktag.1.gz",
                     }))
        << contents.out;

    struct Field {
        const char* name;
        const char* pattern;
    };
    const Field fields[] = {
        {"Package", "^velktag\n$"},
        {"Version", "^" VELKTAG_VERSION "\n$"},
        {"Section", "^utils\n$"},
        {"Maintainer", "^.+ <.+@.+>\n$"},
        {"Description", "^append a network tag"},
        {"Depends", "libc6"},
    };
    for (const Field& field : fields) {
        RunResult value = RunProgram({"/usr/bin/dpkg-deb", "-f", deb, field.name}, ToolEnv);
        EXPECT_TRUE(std::regex_search(value.out, std::regex(field.pattern))) << field.name << ": " << value.out;
    }
    // Debian's control file takes description lines of 80 columns at most.
    RunResult description = RunProgram({"/usr/bin/dpkg-deb", "-f", deb, "Description"}, ToolEnv);
    std::istringstream lines(description.out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
}

// The example BBS directory as the README shows it, lines ended by LF and
// the code page 437 characters in UTF-8.
std::string ReadmeExample()
{
    std::string readme = ReadBytes(SourceDir + "/README.md");
    std::string command = "```\n$ QXPATH=/srv/bbs velktag /Z1\n";
    size_t start = readme.find(command);
    if (start == std::string::npos)
        return "";
    start += command.size();
    return readme.substr(start, readme.find("```", start) - start);
}

std::string AsReadmeShowsIt(const std::string& output)
{
    std::string shown;
    for (size_t i = 0; i < output.size(); ++i) {
        if (output.compare(i, 2, "\r\n") == 0)
            continue;
        switch (output[i]) {
        case '\xC4': shown += "\u2500"; break;
        case '\xAE': shown += "\u00AB"; break;
        case '\xAF': shown += "\u00BB"; break;
        default: shown += output[i];
        }
    }
    return shown;
}

// The mail-bag numbers of a directory in its own order.
std::string MailBagsOf(const std::string& directory)
{
    std::string bags;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::string name = entry.path().filename();
        if (name.rfind("MBAG", 0) != 0)
            continue;
        if (!bags.empty())
            bags += '|';
        bags += name.substr(4, 3);
    }
    return bags;
}

// Unpacked into a scratch root, the package's program runs on the bundled
// example and shows what the README shows.
TEST_F(Package, InstalledProgramRunsTheExampleAsTheReadmeShows)
{
    TempDir root;
    RunResult extract = RunProgram({"/usr/bin/dpkg", "-x", deb, root.path}, ToolEnv);
    ASSERT_EQ(extract.status, 0) << extract.err;
    ExpectDocuments(root.path + "/usr");
    std::string binary = root.path + "/usr/bin/velktag";

    TempDir bbs;
    for (const auto& entry : std::filesystem::directory_iterator(SourceDir + "/examples/bbs"))
        std::filesystem::copy_file(entry.path(), bbs.path + "/" + entry.path().filename().string());
    // The run on the day the example shows, which gives its tag.
    std::string example = ReadmeExample();
    std::smatch shown;
    ASSERT_TRUE(std::regex_search(example, shown, std::regex(R"(  -  (\d+)/(\d\d)/(\d{4})\n)"))) << example;
    std::string month = (shown[1].length() == 1 ? "0" : "") + shown[1].str();
    std::string day = shown[3].str() + "-" + month + "-" + shown[2].str();
    ASSERT_TRUE(std::regex_search(example, shown, std::regex(R"(~VELK Zone 1/919 - \.J\d{5} \.E-?\d+ )"))) << example;
    std::string stamps = shown.str();
    std::vector<std::string> argv = AtNoonOf(day);
    argv.insert(argv.end(), {binary, "/Z1"});
    RunResult run = RunProgram(argv, {"QXPATH=" + bbs.path, "TZ=UTC"});
    std::string expected = std::regex_replace(example, std::regex("\\.B001\\|002"), ".B" + MailBagsOf(bbs.path));
    EXPECT_EQ(AsReadmeShowsIt(run.out), expected);
    std::string file = ReadBytes(bbs.path + "/SCHEDULE.BBS");
    EXPECT_NE(file.find("\r\nNAME=The Velvet Lantern BBS" + std::string(61 - 22, ' ') + stamps), std::string::npos)
        << file;

    EXPECT_EQ(RunProgram({binary, "--version"}, {}).out, "velktag " VELKTAG_VERSION "\n");
}

// The README's systemd units, checked by systemd-analyze (which needs no
// running systemd) with velktag installed each way in a mount namespace of
// its own: the unit as written with the package's files over /usr/bin, and
// with the ExecStart line the README gives for the source install after
// that install into a fresh /usr/local. Each way's program must be where
// its unit says.
TEST_F(Package, TheReadmesSystemdUnitsVerifyWithEitherInstall)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the installs are made as root";
    TempDir root;
    ASSERT_EQ(RunProgram({"/usr/bin/dpkg", "-x", deb, root.path}, ToolEnv).status, 0);
    std::string service = ReadmeBlockStarting("# /etc/systemd/system/velktag.service");
    std::string timer = ReadmeBlockStarting("# /etc/systemd/system/velktag.timer");
    ASSERT_NE(service.find("\nExecStart="), std::string::npos) << service;
    ASSERT_NE(timer.find("[Timer]"), std::string::npos) << timer;
    std::smatch source;
    std::string readme = ReadmeText();
    ASSERT_TRUE(std::regex_search(readme, source, std::regex("source tree, the\\s+line is `(ExecStart=[^`]+)`")));

    struct Way {
        const char* what;
        std::string install;
        std::string execStart;  // "" for the unit as written
    };
    const Way ways[] = {
        {"the package", "mount -t overlay overlay -o lowerdir=" + root.path + "/usr/bin:/usr/bin /usr/bin", ""},
        {"the source tree",
         "mount -t tmpfs tmpfs /usr/local && " VELKTAG_CMAKE " --install " + BuildDir + " >/dev/null",
         source[1].str()},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        TempDir units;
        std::string unit = service;
        if (!way.execStart.empty())
            unit = std::regex_replace(service, std::regex("\nExecStart=[^\n]*"), "\n" + way.execStart);
        WriteBytes(units.path + "/velktag.service", unit);
        WriteBytes(units.path + "/velktag.timer", timer);
        std::string script =
            way.install + " && /usr/bin/systemd-analyze verify \"$0\"/velktag.service \"$0\"/velktag.timer";
        RunResult verify;
        {
            ManifestKept kept;
            verify = RunProgram(
                {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script, units.path},
                ToolEnv);
        }
        EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
        EXPECT_EQ(verify.err, "");
    }
}

#if VELKTAG_STATIC_RUNTIME
// The C++ runtime is inside the binary and the C library is shared, so that
// LD_PRELOAD tools still reach the calls the program makes.
TEST(ShippedBinary, CarriesItsCxxRuntimeAndKeepsTheCLibraryShared)
{
    RunResult dynamic = RunProgram({"/usr/bin/readelf", "-d", VelktagBinary}, ToolEnv);
    ASSERT_EQ(dynamic.status, 0) << dynamic.err;
    EXPECT_NE(dynamic.out.find("Shared library: [libc.so.6]"), std::string::npos) << dynamic.out;
    EXPECT_EQ(dynamic.out.find("libstdc++"), std::string::npos) << dynamic.out;
    EXPECT_EQ(dynamic.out.find("libgcc_s"), std::string::npos) << dynamic.out;

    TempDir bbs;
    WriteBytes(bbs.path + "/SCHEDULE.BBS", "NET=123\r\nNODE=45\r\nNAME=My BBS\r\nCITY=Raleigh\r\nAREA=919\r\n");
    RunResult run = RunVelktagOn("1990-10-05", {"/Z1"}, {"QXPATH=" + bbs.path});
    EXPECT_NE(run.out.find("123/45  -  Raleigh  -  10/05/1990\r\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(".J90278 .E1373 "), std::string::npos) << run.out;
}
#endif

#if VELKTAG_HARDENED
// The packaged program carries Debian's hardening and no symbol table.
TEST_F(Package, ProgramIsHardenedAndStripped)
{
    TempDir root;
    ASSERT_EQ(RunProgram({"/usr/bin/dpkg", "-x", deb, root.path}, ToolEnv).status, 0);
    std::string binary = root.path + "/usr/bin/velktag";
    RunResult headers = RunProgram({"/usr/bin/readelf", "-W", "-h", "-l", "-d", "-S", "--dyn-syms", binary}, ToolEnv);
    ASSERT_EQ(headers.status, 0) << headers.err;
    struct Mark {
        const char* what;
        const char* pattern;
    };
    const Mark marks[] = {
        {"position-independent executable", "Type: +DYN "},
        {"position-independent executable", "\\(FLAGS_1\\) +Flags: .*PIE"},
        {"relocations read-only after start", "GNU_RELRO"},
        {"every symbol bound at start", "\\(FLAGS\\) +BIND_NOW"},
        {"stack protector", "__stack_chk_fail"},
    };
    if (FortifiesCalls) {
        EXPECT_TRUE(std::regex_search(headers.out, std::regex("__[a-z]+_chk@"))) << "no fortified C library call";
    }
    for (const Mark& mark : marks)
        EXPECT_TRUE(std::regex_search(headers.out, std::regex(mark.pattern))) << mark.what << "\n" << headers.out;
    EXPECT_EQ(headers.out.find(".symtab"), std::string::npos) << "not stripped";
}
#endif

}  // namespace
