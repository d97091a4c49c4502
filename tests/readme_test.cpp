// The README's sysop part holds to what the program does: every code block
// in it is run as written by a test named here, or says why it cannot be
// run here; and its troubleshooting tables answer every line the program
// can put on standard error, in the words of the program's own table.
#include <gtest/gtest.h>

#include <dirent.h>

#include <regex>

#include "readme_text.h"
#include "runtime/errors.h"
#include "test_support.h"

namespace {

const std::string SourceDir = VELKTAG_SOURCE_DIR;

// A code block of the sysop part, known by how it begins, and the test
// (Suite.Name) or script that runs it as written, or why nothing here can.
struct Recipe {
    const char* start;
    const char* runBy;
    const char* whyNot;
};
const Recipe Recipes[] = {
    {"$ QXPATH=/srv/bbs velktag /Z1\n", "Package.InstalledProgramRunsTheExampleAsTheReadmeShows", ""},
    {"apt install g++ cmake make gzip", "",
     "it installs on the machine; scripts/install-deps.sh installs these and more for the tests"},
    {"cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF", "scripts/test-all.sh", ""},
    {"(cd build-release && cpack -G DEB)", "",
     "apt install changes the machine's packages; the Package tests make the package of the test build and run "
     "its program"},
    {"cmake --install build-release", "Install.TheReadmesUninstallLeavesUsrLocalAsItWas", ""},
    {"xargs -d '\\n' rm -f < build-release/", "Install.TheReadmesUninstallLeavesUsrLocalAsItWas", ""},
    {"apt install g++-mingw-w64-x86-64-posix", "",
     "scripts/test-windows.sh builds the zip with its tests in build-windows/ and runs the velktag.exe it holds"},
    {"useradd --system --create-home bbs", "Recipes.TheFirstRunAsWrittenWithARealAccount", ""},
    {"printf 'NET=", "Recipes.TheFirstRunAsWrittenWithARealAccount", ""},
    {"QXPATH=/srv/bbs velktag /Z1", "Recipes.TheFirstRunAsWrittenWithARealAccount", ""},
    {"QXPATH=/srv/bbs VELKTAG_MASTER=SCHEDULE.MST velktag /Z1", "RecipesBothHosts.TheMasterCopyRecipeTagsOnEveryRun",
     ""},
    {"PATH=/usr/local/bin:/usr/bin:/bin", "Recipes.TheCrontabRunsAsCronRunsIt", ""},
    {"# /etc/systemd/system/velktag.service", "Package.TheReadmesSystemdUnitsVerifyWithEitherInstall", ""},
    {"# /etc/systemd/system/velktag.timer", "Package.TheReadmesSystemdUnitsVerifyWithEitherInstall", ""},
    {"systemctl daemon-reload", "", "no systemd runs here; systemd-analyze verify checks the units"},
    {"$ iconv -f CP437 -t UTF-8 \"$HOME/velktag.log\"", "Recipes.TheCrontabRunsAsCronRunsIt", ""},
    {"Subject: Cron <bbs@bbshost> ", "Recipes.TheCrontabRunsAsCronRunsIt", ""},
    {"/home/bbs/velktag.log {", "Recipes.TheLogrotateStanzaRotatesBothLogs", ""},
    {"su -s /bin/sh bbs -c", "Recipes.TheFirstRunAsWrittenWithARealAccount", ""},
    {"set QXPATH=C:\\BBS", "", "a console's lines, the same as the nightly batch's, which readme_wine.sh runs"},
    {"@echo off", "tests/win32/readme_wine.sh", ""},
    {"schtasks /create", "", "Wine's Task Scheduler runs no task"},
    {"WINEDEBUG=-all wineboot --init", "tests/win32/readme_wine.sh", ""},
    {"WINEDEBUG=-all QXPATH='Z:\\srv\\bbs' wine velktag.exe /Z1", "tests/win32/readme_wine.sh", ""},
    {"WINEDEBUG=-all wine cmd /c", "tests/win32/readme_wine.sh", ""},
    {"NO_FAKE_STAT=1 WINEDEBUG=-all", "tests/win32/readme_wine.sh", ""},
    {"[autoexec]", "Dosbox.TheReadmesNightlyScriptShowsDosTheTaggedFileByItsDosNames", ""},
    {"#!/bin/sh\n# Tag the schedule file from its master, then run the BBS in DOSBox",
     "Dosbox.TheReadmesNightlyScriptShowsDosTheTaggedFileByItsDosNames", ""},
    {"cmake -S . -B build-release-static", "",
     "scripts/test-static.sh builds the same in build-static/, warnings as errors, and tests its binary and "
     "tarball"},
    {"cmake -S . -B build-release-arm64", "",
     "scripts/test-arm.sh builds both ARM tarballs in build-arm64/ and build-armhf/ and tests them under "
     "qemu-user"},
    {"t=$(mktemp) && sed 's/\\r*$/\\r/' SCHEDULE.BBS", "RecipesBothHosts.TheLineEndFixMendsTheFileInPlace", ""},
    {"flock /srv/bbs sh -c", "OtherPrograms.TheReadmesRecipesWaitForEachOtherAfterTheRun", ""},
};

// The text as a C++ or a shell string in double quotes spells it.
std::string Quoted(const std::string& text)
{
    std::string quoted;
    for (char c : text)
        quoted += c == '\\' ? "\\\\" : c == '"' ? "\\\"" : c == '\n' ? "\\n" : std::string(1, c);
    return quoted;
}

// The file of tests/ that defines the test Suite.Name; empty when none does.
std::string FileOfTest(const std::string& name)
{
    std::string suite = name.substr(0, name.find('.'));
    std::string test = name.substr(name.find('.') + 1);
    std::regex definition("\\bTEST(_F)?\\(" + suite + ", " + test + "\\)");
    DIR* dir = opendir((SourceDir + "/tests").c_str());
    std::string found;
    for (dirent* entry; dir != nullptr && (entry = readdir(dir)) != nullptr;) {
        std::string path = SourceDir + "/tests/" + entry->d_name;
        if (path.ends_with(".cpp") && std::regex_search(ReadBytes(path), definition))
            found = path;
    }
    if (dir != nullptr)
        closedir(dir);
    return found;
}

TEST(Readme, EveryBlockOfTheSysopPartIsRunOrSaysWhyNot)
{
    std::vector<std::string> blocks = CodeBlocks(SysopPart());
    ASSERT_GT(blocks.size(), 20u);
    for (const std::string& block : blocks) {
        size_t rows = 0;
        for (const Recipe& recipe : Recipes)
            rows += block.rfind(recipe.start, 0) == 0;
        EXPECT_EQ(rows, 1u) << "a block that one row of Recipes must name:\n" << block;
    }
    for (const Recipe& recipe : Recipes) {
        SCOPED_TRACE(recipe.start);
        size_t matching = 0;
        for (const std::string& block : blocks)
            matching += block.rfind(recipe.start, 0) == 0;
        EXPECT_EQ(matching, 1u) << "the README's blocks that begin so";
        std::string runBy = recipe.runBy;
        EXPECT_NE(runBy.empty(), std::string(recipe.whyNot).empty()) << "a runner or a reason, not both";
        if (runBy.empty())
            continue;
        std::string file = runBy.find('/') != std::string::npos ? SourceDir + "/" + runBy : FileOfTest(runBy);
        ASSERT_NE(file, "") << "no test " << runBy;
        std::string source = ReadBytes(file);
        bool named = source.find(recipe.start) != std::string::npos ||
                     source.find(Quoted(recipe.start)) != std::string::npos;
        EXPECT_TRUE(named) << file << " does not take the block by how it begins";
    }
}

// One entry of the words' table: its name, its number and its words.
struct Words {
    std::string say;
    int number;
    std::string words;
};

std::string Unescaped(const std::string& literal)
{
    std::string text;
    for (size_t at = 0; at < literal.size(); ++at)
        text += literal[at] == '\\' && at + 1 < literal.size() ? literal[++at] : literal[at];
    return text;
}

// The table as src/runtime/sysop_words.cpp writes it, each entry's string
// literals joined.
std::vector<Words> WordsTable()
{
    std::string source = ReadBytes(SourceDir + "/src/runtime/sysop_words.cpp");
    std::regex entry(R"re(\{Say::(\w+), (\d+),((?:\s*"(?:[^"\\]|\\.)*")+)\})re");
    std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
    std::vector<Words> table;
    for (std::sregex_iterator it(source.begin(), source.end(), entry), end; it != end; ++it) {
        Words words{(*it)[1], std::stoi((*it)[2]), ""};
        std::string literals = (*it)[3];
        for (std::sregex_iterator part(literals.begin(), literals.end(), literal); part != end; ++part)
            words.words += Unescaped((*part)[1]);
        table.push_back(words);
    }
    return table;
}

// What the run fills in, in the table and in the README's words alike.
const char Filled = '\x01';
const std::regex ReadmePlaceholder(R"(\b(FILE|DIR|NAME|KEY|N|JOURNAL|HIDDEN|VALUE|CAUSE)\b)");

// The words of a cause of its own, which stand in a number's meaning.
const std::pair<const char*, int> CausesOfNumbers[] = {{"ReadBoundPassed", 5}, {"MasterMeaning", 53}};

// The number whose meaning the words are; 0 for other words.
int MeaningOf(const Words& words)
{
    for (const auto& [say, number] : CausesOfNumbers)
        if (words.say == say)
            return number;
    return words.say == "Meaning" ? words.number : 0;
}

// The line on standard error as the README quotes it: "velktag: ", a
// number's frame before its meaning, and each filled-in value one mark.
std::string AsQuoted(const Words& words)
{
    std::string text = std::regex_replace(words.words, std::regex(R"(\{\w+\})"), std::string(1, Filled));
    if (int number = MeaningOf(words); number != 0)
        text = "error " + std::to_string(number) + " (" + ErrorMessage(static_cast<int16_t>(number)) + ")" + Filled +
               text;
    return "velktag: " + text;
}

// Whether the quoted line holds the README's fragment, each part between
// its "…" in turn.
bool Holds(const std::string& line, const std::string& fragment)
{
    std::string marked = std::regex_replace(fragment, ReadmePlaceholder, std::string(1, Filled));
    size_t at = 0;
    for (size_t start = 0; start <= marked.size();) {
        size_t end = std::min(marked.find("…", start), marked.size());
        std::string part = marked.substr(start, end - start);
        part.erase(0, part.find_first_not_of(' '));
        part.erase(part.find_last_not_of(' ') + 1);
        if (!part.empty() && (at = line.find(part, at)) == std::string::npos)
            return false;
        at += part.size();
        start = end + std::string("…").size();
    }
    return true;
}

// The fragments quoted in the first column of the section's tables.
std::vector<std::string> QuotedInTables(const std::string& section)
{
    std::string readme = SysopPart();
    size_t from = readme.find("\n## " + section + "\n");
    std::string text = readme.substr(from, readme.find("\n## ", from + 1) - from);
    std::vector<std::string> fragments;
    std::regex row(R"(\n\| ([^|]*(?:\\\|[^|]*)*) \| )");
    std::regex quoted(R"(`([^`]+)`)");
    for (std::sregex_iterator it(text.begin(), text.end(), row), end; it != end; ++it) {
        std::string cell = std::regex_replace((*it)[1].str(), std::regex(R"(\\\|)"), "|");
        for (std::sregex_iterator q(cell.begin(), cell.end(), quoted); q != end; ++q)
            fragments.push_back((*q)[1]);
    }
    return fragments;
}

// The words that only frame another's (the number and the step) are in
// every failure's row; the meaning of a number without words of its own
// points to the manual.
bool IsFrame(const Words& words)
{
    for (const char* frame : {"Failure", "Reading", "ReadingMaster", "Searching", "Writing", "Ending", "RewriteFix",
                              "MasterFromTaggedFix", "LineEndsOnWindows", "MarkOnWindows", "Cp437OnWindows",
                              "UntagOnWindows", "MasterFromTaggedOnWindows"})
        if (words.say == frame)
            return true;
    return words.say == "Meaning" && words.number == 0;
}

TEST(Readme, TheTroubleshootingTablesAnswerEveryLineOfStandardError)
{
    std::vector<Words> table = WordsTable();
    ASSERT_GT(table.size(), 40u) << "the table of src/runtime/sysop_words.cpp";
    std::vector<std::string> fragments = QuotedInTables("When a run goes wrong");
    ASSERT_FALSE(fragments.empty());
    for (const Words& words : table) {
        if (IsFrame(words))
            continue;
        std::string line = AsQuoted(words);
        bool answered = std::any_of(fragments.begin(), fragments.end(),
                                    [&](const std::string& fragment) { return Holds(line, fragment); });
        EXPECT_TRUE(answered) << "no row for " << words.say << " " << words.number << ": " << words.words;
    }
    for (const std::string& fragment : fragments) {
        bool said = std::any_of(table.begin(), table.end(),
                                [&](const Words& words) { return !IsFrame(words) && Holds(AsQuoted(words), fragment); });
        EXPECT_TRUE(said) << "the program says no such line: " << fragment;
    }
}

}  // namespace
