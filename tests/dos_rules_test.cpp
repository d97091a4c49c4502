// The rules of DOS names and of the choice among host entries, which hold
// on every host: no file is touched, so the Windows build runs them too.
#include "host/portable/dos_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/portable/lookup_rules.h"

namespace {

// The 8.3 cut of a part the host does not have as spelt.
struct CutCase {
    // A std::string rather than a C string, so that the row with a NUL inside the part reaches
    // DosCutOf with all three of its bytes.
    std::string part;
    std::string cut;  // empty: DOS refuses the part (64)
    const char* rule;
};

// GoogleTest finds this overload through the type's namespace and uses it to name the parameter of
// a failing case; it has to stay in the same namespace as CutCase. Without it the parameter would
// be shown as raw bytes.
void PrintTo(const CutCase& c, std::ostream* out)
{
    *out << "\"" << c.part << "\" (" << c.rule << ")";
}

class DosCutTest : public ::testing::TestWithParam<CutCase> {};

// Both results of DosCutOf are checked: the return value tells whether DOS takes the part at all,
// and the string is compared only when it does. What the string holds after a refusal is left open
// here.
TEST_P(DosCutTest, UpperCasesAndCutsOrRefuses)
{
    const CutCase& c = GetParam();
    // A value that no row expects, so a DosCutOf that returns true without writing its result
    // fails the comparison below.
    std::string cut = "untouched";
    EXPECT_EQ(DosCutOf(c.part, cut), !c.cut.empty()) << c.rule;
    if (!c.cut.empty()) {
        EXPECT_EQ(cut, c.cut) << c.rule;
    }
}

// The cut goes character by character. In "LONGDIRNAMEXYZ" the first eight give "LONGDIRN", the
// ninth, "A", gets a dot in front, and "MEX" fills up the four characters allowed after such a
// dot: "LONGDIRN.AMEX", 13 in all. A dot of the spelling's own leaves room for only three. In
// "ABCDEFGHI.J" the "I" has already brought in a dot, so the one spelt is a second and the part is
// refused. Forbidden characters count even past the cut, as in "ABC.DEF+".
INSTANTIATE_TEST_SUITE_P(
    Rules, DosCutTest,
    ::testing::ValuesIn(std::vector<CutCase>{
        {"schedule.bbs", "SCHEDULE.BBS", "letters a to z are upper-cased"},
        {"LONGDIRNAME", "LONGDIRN.AME", "a ninth character gets a dot in front"},
        {"LONGDIRNAMEXYZ", "LONGDIRN.AMEX", "after a dot put in, four characters stay"},
        {"ABCDEFGH.IJKL", "ABCDEFGH.IJK", "after the name's dot, three characters stay"},
        {"ABCDEFGH.J", "ABCDEFGH.J", "a dot as ninth character is the name's own"},
        {"verylongdirectorynamX", "VERYLONG.DIRE", "what stands past the cut is dropped"},
        {"ABCDEFGHI.J", "", "a dot met after one was put in"},
        {"A.B.C", "", "a second dot in one part"},
        {"...", "", "three dots"},
        {".COM", "", "a leading dot"},
        {"README.", "README", "a trailing dot is dropped"},
        {"ABCDEFGHI.", "", "a trailing dot after a dot put in"},
        {"A\"B", "", "the quote"},
        {"A+B", "", "the plus"},
        {"A,B", "", "the comma"},
        {"AB:C", "", "a colon"},
        {"A;B", "", "the semicolon"},
        {"A<B", "", "less than"},
        {"A=B", "", "the equals sign"},
        {"A>B", "", "greater than"},
        {"A[B", "", "an opening bracket"},
        {"A]B", "", "a closing bracket"},
        {"A|B", "", "the bar"},
        {"A\tB", "", "a byte below 32"},
        {std::string("A\x1f"), "", "byte 31"},
        {std::string("A\0B", 3), "", "a NUL"},
        {"ABC.DEF+", "", "a forbidden character that the cut would drop"},
        {"*.COM", "", "a wildcard"},
        {"MBAG?.COM", "", "a question mark"},
        {"A B", "A B", "a space is an ordinary character"},
        {"a\x7f\x80\x84\xe9", "A\x7f\x80\x84\xe9", "bytes from 127 on stay as they are"},
    }));

// One host name and the DOS name it can be reached by. Unlike a spelling typed by a program, a
// host name is taken whole or not at all.
struct FormCase {
    std::string hostName;
    std::string form;  // empty: no DOS name
};

void PrintTo(const FormCase& c, std::ostream* out)
{
    *out << "\"" << c.hostName << "\"";
}

class DosFormTest : public ::testing::TestWithParam<FormCase> {};

// DosFormOf needs no success flag: the empty string is its answer for a host name that has no DOS
// name.
TEST_P(DosFormTest, UpperCasedWhenItIsADosNameAndNeverCut)
{
    EXPECT_EQ(DosFormOf(GetParam().hostName), GetParam().form);
}

// The rows with an empty form include names that DosCutOf would accept after shortening.
// "longdirname" would be cut to "LONGDIRN.AME" and "readme." to "README", but neither is that name
// already, so neither gets a form. If they did, a cut spelling could open a host file whose real
// name is longer.
INSTANTIATE_TEST_SUITE_P(
    HostNames, DosFormTest,
    ::testing::Values(FormCase{"schedule.bbs", "SCHEDULE.BBS"}, FormCase{"Schedule.Bbs", "SCHEDULE.BBS"},
                      FormCase{"MBAG001.COM", "MBAG001.COM"}, FormCase{"mbag001.com", "MBAG001.COM"},
                      FormCase{"ABCDEFGH.IJK", "ABCDEFGH.IJK"}, FormCase{"A", "A"}, FormCase{"a.b", "A.B"},
                      FormCase{"my file", "MY FILE"}, FormCase{"\x80\xe9x", "\x80\xe9X"},
                      FormCase{"longdirname", ""}, FormCase{"longdirn.ame", "LONGDIRN.AME"},
                      FormCase{"schedule.bbsx", ""}, FormCase{"MBAG004.COMX", ""},
                      FormCase{"MBAG0.COM.BAK", ""}, FormCase{"MBAGXXXXX.COM", ""},
                      FormCase{"SCHEDULE.BBS~", ""}, FormCase{".hidden", ""}, FormCase{".", ""},
                      FormCase{"..", ""}, FormCase{".SCHEDULE.BBS.velktag-Ab12Cd", ""}, FormCase{"a.b.c", ""},
                      FormCase{"readme.", ""}, FormCase{"a+b", ""}, FormCase{"a;b", ""},
                      FormCase{"tab\there", ""}, FormCase{"star*", ""}, FormCase{"what?", ""},
                      FormCase{"MBAG\\01.COM", ""}, FormCase{"", ""}));

// The same shape as CutCase, for the last part of a search, where "*" and "?" are allowed.
struct PatternCase {
    std::string part;
    std::string cut;  // empty: DOS refuses the pattern
};

void PrintTo(const PatternCase& c, std::ostream* out)
{
    *out << "\"" << c.part << "\"";
}

class DosPatternCutTest : public ::testing::TestWithParam<PatternCase> {};

// The wildcards are the one thing allowed here that DosCutOf refuses; the other refusals tested
// stay, namely a second dot, a forbidden character and a leading dot.
TEST_P(DosPatternCutTest, AllowsWildcardsAndCutsAsANameIsCut)
{
    std::string cut = "untouched";
    EXPECT_EQ(DosPatternCutOf(GetParam().part, cut), !GetParam().cut.empty()) << GetParam().part;
    if (!GetParam().cut.empty()) {
        EXPECT_EQ(cut, GetParam().cut);
    }
}

// A wildcard takes up a place like another character: in "ABCDEFGH*" the star is the ninth, so it
// gets the dot in front and becomes the extension, "ABCDEFGH.*".
INSTANTIATE_TEST_SUITE_P(Patterns, DosPatternCutTest,
                         ::testing::Values(PatternCase{"mbag???.com", "MBAG???.COM"}, PatternCase{"*.*", "*.*"},
                                           PatternCase{"ABCDEFGH*", "ABCDEFGH.*"},
                                           PatternCase{"MBAG?.COM.BAK", ""}, PatternCase{"A+B.*", ""},
                                           PatternCase{".*", ""}));

// Name and extension are compared apart, each as if padded with blanks to eight and three places.
// "MBAG?.COM" against "MBAG12.COM" fails at the sixth place, where the pattern has a blank and the
// name a "2". In "M*G.COM" the star fills the name part to its end, so the "G" after it is not
// compared and "MXYZ.COM" matches.
TEST(DosNameMatches, TheMsDosWildcardRules)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"MBAG???.COM", "MBAG001.COM", true},
        {"MBAG???.COM", "MBAG123.COM", true},
        {"MBAG???.COM", "MBAG12.COM", true},      // "?" takes a padding blank
        {"MBAG???.COM", "MBAG1.COM", true},
        {"MBAG???.COM", "MBAG.COM", true},
        {"MBAG???.COM", "MBAG1234.COM", false},   // a fourth character
        {"MBAG???.COM", "MBAG001.EXE", false},
        {"MBAG???.COM", "MBAG001.CO", false},     // a blank is no "M"
        {"MBAG???.COM", "MBAG001", false},
        {"MBAG???.COM", "MBA.COM", false},
        {"MBAG???.COM", "mbag001.com", true},     // letters without regard to case
        {"mbag???.com", "MBAG001.COM", true},
        {"MBAG???.COM", "XBAG001.COM", false},
        {"MBAG001.COM", "MBAG001.COM", true},
        {"MBAG001.COM", "MBAG002.COM", false},
        {"MBAG?.COM", "MBAG.COM", true},
        {"MBAG?.COM", "MBAG12.COM", false},
        {"*", "README", true},
        {"*", "MBAG001.COM", false},              // no extension in the pattern: a blank one
        {"*.", "README", true},
        {"*.", "README.TXT", false},
        {"*.*", "MBAG001.COM", true},
        {"*.*", "README", true},
        {"MBAG*.COM", "MBAG1234.COM", true},
        {"MBAG*.COM", "MBAG.COM", true},
        {"MBAG*.COM", "MBAG1.EXE", false},
        {"M*G.COM", "MXYZ.COM", true},            // "*" takes the rest of its part
        {"*.C*", "X.COM", true},
        {"*.C*", "X.C", true},
        {"*.C*", "X.EXE", false},
        {"????????.???", "ABCDEFGH.IJK", true},
        {"?????.COM", "ABC.COM", true},
        {"?????.COM", "ABCDEF.COM", false},
        {"\x84.COM", "\x8E.COM", false},          // only a to z compare without case
        {"\x84.COM", "\x84.COM", true},
        {"A-B_C.1$", "a-b_c.1$", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DosNameMatches(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
}

// The choice among the entries of one listing for a spelling the host does
// not have as spelt; the length is the completed DOS name so far (0: no
// part taken by the DOS rules yet, "C:" counted with the first).
struct ChoiceCase {
    // The host's entries in the order they are offered.
    std::vector<std::string> listing;
    std::string spelling;
    size_t lengthBefore;
    PartFound found;
    // For Yes this is the host's own spelling of the entry found; for Missing it is the
    // upper-cased, cut name that a create would use.
    std::string hostName;  // for Yes and Missing
    // Checked for every outcome. It equals lengthBefore when the whole name decided or DOS refused
    // the characters; once the cut is used the part is counted, even if the result is then
    // Ambiguous or too long.
    size_t lengthAfter;
    const char* rule;
};

void PrintTo(const ChoiceCase& c, std::ostream* out)
{
    *out << "\"" << c.spelling << "\" (" << c.rule << ")";
}

// Only the length of this string is used: 2 for "C:" and 9 * 13 for the parts, each counted with
// its backslash. It must be defined ahead of choiceCases, which reads its size while being
// initialized.
const std::string Nine = "C:" + std::string(117, 'D');  // nine parts of 13 characters: 119

// The rows follow the order of the rules: the exact spelling, then a single whole name ignoring
// case, then the cut. A part taken by the cut adds its length and one for the backslash, and the
// first also adds 2 for "C:", so "ABCDEFGHIJK" from 0 gives 2 + 1 + 12 = 15. The limit is 129:
// from 119, "ABCDE.FGH" gives 119 + 1 + 9 = 129 and passes, while "ABCDEFGH.I" gives 130 and is
// refused.
const std::vector<ChoiceCase> choiceCases = {
    {{"SCHEDULE.BBS", "schedule.bbs"}, "schedule.bbs", 0, PartFound::Yes, "schedule.bbs", 0,
     "spelt so after all: made since the look at it"},
    {{"Schedule.bbs", "SChedule.bbs", "SCHEDULE.BBS"}, "SCHEDULE.BBS", 0, PartFound::Yes, "SCHEDULE.BBS", 0,
     "the spelling picks one of three"},
    {{"Schedule.bbs"}, "SCHEDULE.BBS", 0, PartFound::Yes, "Schedule.bbs", 0, "the whole name ignoring case"},
    {{"Schedule.bbs"}, "SCHEDULE.BBS", 200, PartFound::Yes, "Schedule.bbs", 200,
     "the whole name is not counted in the length"},
    {{"a+b"}, "A+B", 0, PartFound::Yes, "a+b", 0, "the whole name though DOS refuses the spelling"},
    {{"Schedule.bbs", "SChedule.bbs"}, "SCHEDULE.BBS", 0, PartFound::Ambiguous, "", 15,
     "two of the same name: nothing guessed"},
    {{"Schedule.bbs", "schedule.bbs"}, "SCHEDULE.BBS", 0, PartFound::Ambiguous, "", 15,
     "lower case is no better a candidate"},
    {{"a+b", "A+b"}, "A+B", 0, PartFound::Refused, "", 0, "two of the same name, then the DOS rules refuse it"},
    {{"Schedule.bbs", "SChedule.bbs"}, "SCHEDULE.BBS", Nine.size() + 1, PartFound::Refused, "", 133,
     "two of the same name, then too long by the cut"},
    {{"abcdefgh.ijk"}, "ABCDEFGHIJK", 0, PartFound::Yes, "abcdefgh.ijk", 15, "by the spelling's cut, counted"},
    {{"abcdefgh.ijk"}, "abcdefgh.ijkl", 4, PartFound::Yes, "abcdefgh.ijk", 17, "by the cut of a long extension"},
    {{"abcdefghijk", "abcdefgh.ijk"}, "ABCDEFGHIJK", 0, PartFound::Yes, "abcdefghijk", 0,
     "the whole name before the cut"},
    {{"abcdefgh.ijk", "ABCDEFGH.IJK"}, "ABCDEFGHIJK", 0, PartFound::Ambiguous, "", 15,
     "two of the same cut: nothing guessed"},
    {{"readme"}, "README.", 0, PartFound::Yes, "readme", 9, "the cut drops a trailing dot"},
    {{"longdirname"}, "LONGDIRN.AME", 0, PartFound::Missing, "LONGDIRN.AME", 15, "no host name is cut"},
    {{"schedule.bbsx", "SCHEDULE.BBS~"}, "SCHEDULE.BBS", 0, PartFound::Missing, "SCHEDULE.BBS", 15,
     "a longer host name is no candidate"},
    {{}, "new.bbs", 0, PartFound::Missing, "NEW.BBS", 10, "a missing part: the name a create makes"},
    {{"other"}, "new+file", 0, PartFound::Refused, "", 0, "a missing part DOS refuses"},
    {{"c+d.x"}, "C+D", 0, PartFound::Refused, "", 0, "no cut of a part DOS refuses"},
    {{"abcde.fgh"}, "ABCDE.FGHI", Nine.size(), PartFound::Yes, "abcde.fgh", 129, "129 characters are allowed"},
    {{}, "ABCDE.FGH", Nine.size(), PartFound::Missing, "ABCDE.FGH", 129, "129 characters for a create"},
    {{"abcdefgh.i"}, "ABCDEFGHI", Nine.size(), PartFound::Refused, "", 130, "130 characters are too many"},
    {{"abcdefgh.i"}, "ABCDEFGH.I", Nine.size(), PartFound::Yes, "abcdefgh.i", Nine.size(),
     "too long by the cut, but found by the whole name"},
};

class ChooseEntryTest : public ::testing::TestWithParam<ChoiceCase> {};

// Runs the choice in its two steps: every entry of the listing is offered first, and only then
// does ChooseEntry decide, since a tie can't be known before the last entry is seen.
TEST_P(ChooseEntryTest, TakesTheFirstRuleThatFindsExactlyOne)
{
    const ChoiceCase& c = GetParam();
    std::string cut;
    // A refusal does not end the lookup: "A+B" has no cut, yet it still finds the host's "a+b" by
    // the whole name. The flag therefore goes on to ChooseEntry beside the cut.
    bool dosPart = DosCutOf(c.spelling, cut);
    Candidates candidates;
    for (const std::string& hostName : c.listing)
        OfferCandidate(hostName, c.spelling, dosPart ? cut : "", candidates);
    DosRules rules;
    rules.length = c.lengthBefore;
    std::string hostName = "untouched";
    EXPECT_EQ(ChooseEntry(candidates, dosPart, cut, rules, hostName), c.found) << c.rule;
    if (c.found == PartFound::Yes || c.found == PartFound::Missing) {
        EXPECT_EQ(hostName, c.hostName) << c.rule;
    }
    // Outside the condition above, so a refused or ambiguous part is also held to its exact
    // length.
    EXPECT_EQ(rules.length, c.lengthAfter) << c.rule;
}

INSTANTIATE_TEST_SUITE_P(Rules, ChooseEntryTest, ::testing::ValuesIn(choiceCases));

// Below a part that is not there no host entry can be spelt so: DOS
// checks every part and the whole name by its rules before any lookup.
struct BelowCase {
    // The first entry is the missing part itself; the check starts at the one after it.
    std::vector<std::string> parts;  // from the missing part on
    // Includes the missing part: 7 is "C:\NOPE", 2 + 1 + 4.
    size_t lengthBefore;             // what the rules took up to the missing part
    bool refused;
    const char* rule;
};

void PrintTo(const BelowCase& c, std::ostream* out)
{
    *out << c.rule;
}

// The length rows sit on both sides of the limit of 129. "ABCDEFGH" adds 9 with its backslash, so
// 120 ends at 129 and passes, and 121 ends at 130 and is refused. "LONGDIRNAME" counts as
// "LONGDIRN.AME", 12 and the backslash, hence the 13. The last row has nothing below and is
// refused for the length it starts with.
const std::vector<BelowCase> belowCases = {
    {{"NOPE"}, 7, false, "nothing below"},
    {{"NOPE", "SCHEDULE.BBS"}, 7, false, "a DOS name below"},
    {{"NOPE", "LONGDIRNAME", "X"}, 7, false, "a long part is cut"},
    {{"NOPE", "A+B"}, 7, true, "a forbidden character"},
    {{"NOPE", "A*B"}, 7, true, "a star"},
    {{"NOPE", "A?B"}, 7, true, "a question mark"},
    {{"NOPE", "A;B"}, 7, true, "a semicolon"},
    {{"NOPE", "A.B.C"}, 7, true, "a second dot"},
    {{"NOPE", "LONGDIRNAME.X"}, 7, true, "a part too long for its cut"},
    {{"NOPE", "SUB", ".hidden"}, 7, true, "a leading dot further down"},
    {{"NOPE", "ABCDEFGH"}, 129 - 9, false, "129 characters with the part below"},
    {{"NOPE", "ABCDEFGH"}, 130 - 9, true, "130 characters with the part below"},
    {{"NOPE", "LONGDIRNAME"}, 129 - 13, false, "a part below counts by its cut"},
    {{"NOPE", "LONGDIRNAME"}, 130 - 13, true, "a part below counts by its cut, one too many"},
    {{"NOPE"}, 130, true, "too long before the parts below"},
};

class DosRefusesFromTest : public ::testing::TestWithParam<BelowCase> {};

// Index 1 skips the missing part, whose length is already in lengthBefore; starting at 0 would
// count it twice.
TEST_P(DosRefusesFromTest, ThePartsBelowAMissingOneGoByTheDosRules)
{
    const BelowCase& c = GetParam();
    EXPECT_EQ(DosRefusesFrom(c.parts, 1, c.lengthBefore), c.refused) << c.rule;
}

INSTANTIATE_TEST_SUITE_P(Parts, DosRefusesFromTest, ::testing::ValuesIn(belowCases));

// A completed name needs a drive letter, a colon and a backslash: "C:X" lacks the backslash and
// "1:\X" the letter. The drive comes back in upper case while the parts keep their spelling, and
// doubled or trailing backslashes leave no empty parts, so "C:\A\\B\" gives just "A" and "B".
TEST(SplitCompletedName, GivesTheDriveAndTheParts)
{
    struct Case {
        std::string name;
        bool completed;
        char drive;
        std::vector<std::string> parts;
    } cases[] = {
        {"C:\\srv\\bbs\\SCHEDULE.BBS", true, 'C', {"srv", "bbs", "SCHEDULE.BBS"}},
        {"d:\\", true, 'D', {}},
        {"C:\\A\\\\B\\", true, 'C', {"A", "B"}},
        {"C:X", false, 0, {}},
        {"BBS\\X", false, 0, {}},
        {"1:\\X", false, 0, {}},
        {"", false, 0, {}},
    };
    for (const Case& c : cases) {
        char drive = 0;
        std::vector<std::string> parts;
        EXPECT_EQ(SplitCompletedName(c.name, drive, parts), c.completed) << c.name;
        // For a name that is not completed only the return value counts; the drive and parts of
        // those rows are fillers and are not compared.
        if (c.completed) {
            EXPECT_EQ(drive, c.drive) << c.name;
            EXPECT_EQ(parts, c.parts) << c.name;
        }
    }
}

}  // namespace
