/*
 * Pins down both date conversions and their refusals with tables of literal inputs and outputs. A
 * table goes to ExpectConversions, which runs each row on fresh copies and compares the result
 * code, the buffer, the format and the date text, so a refusal that touches the buffer fails as
 * surely as a wrong date. The last test calls DateConvert directly, because it needs one format
 * string to live through two calls.
 */
#include <gtest/gtest.h>

#include "support/date_convert.h"

namespace {

// One row: what is handed over, then what must come back. The note is printed when a check fails,
// since the rows share the same source lines.
struct ConvertCase {
    const char* note;
    std::string dateText;
    std::string buffer;      // as handed over
    std::string format;
    int16_t result;
    std::string bufferAfter;
    std::string formatAfter;
};

void ExpectConversions(const std::vector<ConvertCase>& cases)
{
    for (const ConvertCase& c : cases) {
        // DateConvert writes into both strings, so it gets copies and the row keeps the original
        // values for the comparison.
        std::string buffer = c.buffer;
        std::string format = c.format;
        const std::string dateText = c.dateText;
        EXPECT_EQ(DateConvert(dateText, buffer, format), c.result) << c.note;
        EXPECT_EQ(buffer, c.bufferAfter) << c.note;
        EXPECT_EQ(format, c.formatAfter) << c.note;
        EXPECT_EQ(dateText, c.dateText) << c.note;
    }
}

// Worked rows: "03-05-88" is 31 + 29 + 5 = day 65, while 1987 gives 64. In "0:-05-87" the ':'
// counts as 10, so the month is 0 * 10 + 10 = 10, and the 273 days before October plus 5 make 278.
TEST(DateConvert, MonthDayYearToJulian)
{
    ExpectConversions({
        {"a common year", "03-05-87", "     ", "J", 0, "87064", "j"},
        {"a leap year", "03-05-88", "     ", "J", 0, "88065", "j"},
        {"last day of a common year", "12-31-87", "     ", "J", 0, "87365", "j"},
        {"last day of a leap year", "12-31-88", "     ", "J", 0, "88366", "j"},
        {"the leap day", "02-29-88", "     ", "J", 0, "88060", "j"},
        {"00 is a leap year, first digit from the filling", "01-01-00", "     ", "J", 0, "00001", "j"},
        {"00 is a leap year after February", "03-01-00", "     ", "J", 0, "00061", "j"},
        {"a day past its month is added unchanged", "02-30-87", "     ", "J", 0, "87061", "j"},
        {"separators are never read: slashes", "03/05/87", "     ", "J", 0, "87064", "j"},
        {"separators are never read: dots", "03.05.87", "     ", "J", 0, "87064", "j"},
        {"a blank reads as 0", " 3-05-87", "     ", "J", 0, "87064", "j"},
        {"a one-digit year keeps the filling's 0", "03-05-05", "     ", "J", 0, "05064", "j"},
        {"a longer buffer: year, zeros, day", "03-05-87", "       ", "J", 0, "8700064", "j"},
        {"the buffer's old bytes are all replaced", "01-01-87", "xxxxx", "J", 0, "87001", "j"},
        {"lower-case format acts alike", "03-05-87", "     ", "j", 0, "87064", "j"},
        {"only the first character counts", "03-05-87", "     ", "Julian", 0, "87064", "julian"},
        {"a longer date text: the rest is not read", "03-05-87xyz", "     ", "J", 0, "87064", "j"},
        {"a non-digit counts its low four bits (':' is 10)", "0:-05-87", "     ", "J", 0, "87278", "j"},
    });
}

// December starts after day 334 of a common year and 335 of a leap year, so 87366 becomes day 32
// and both 87433 and 88434 become day 99. Year 05 is written as "5", which makes the text seven
// characters long; right-aligned in eight, it leaves the buffer's first blank standing.
TEST(DateConvert, JulianToMonthDayYear)
{
    ExpectConversions({
        {"a common year", "87064", "        ", "G", 0, "03/05/87", "g"},
        {"the leap day", "88060", "        ", "G", 0, "02/29/88", "g"},
        {"the first day", "87001", "        ", "G", 0, "01/01/87", "g"},
        {"last day of a common year", "87365", "        ", "G", 0, "12/31/87", "g"},
        {"last day of a leap year", "88366", "        ", "G", 0, "12/31/88", "g"},
        {"lower-case format acts alike", "87064", "        ", "g", 0, "03/05/87", "g"},
        {"a longer buffer keeps its front", "87064", "          ", "G", 0, "  03/05/87", "g"},
        {"nothing is cleared first", "87064", "abcdefghij", "G", 0, "ab03/05/87", "g"},
        {"past the year's end into December", "87366", "        ", "G", 0, "12/32/87", "g"},
        {"the last day that fits, common year", "87433", "        ", "G", 0, "12/99/87", "g"},
        {"the last day that fits, leap year", "88434", "        ", "G", 0, "12/99/88", "g"},
        {"a one-digit year is one digit", "05032", "        ", "G", 0, " 02/01/5", "g"},
        {"year 00 is a leap year", "00060", "        ", "G", 0, " 02/29/0", "g"},
    });
}

// Lower-casing sets bit 5 whatever the character is: '@' (40h) turns into '`' (60h) and 0Ah into
// 2Ah, while '1' (31h) already has the bit. The 'J' in "@J" shows that a valid letter in second
// place does not rescue the format.
TEST(DateConvert, OtherFormatsAreRefusedWithTheBufferUntouched)
{
    ExpectConversions({
        {"another letter", "03-05-87", "     ", "X", -1, "     ", "x"},
        {"a lower-case other letter", "03-05-87", "abcde", "x", -1, "abcde", "x"},
        {"a digit: bit 5 already set", "03-05-87", "     ", "1", -1, "     ", "1"},
        {"'@' becomes '`'", "03-05-87", "     ", "@J", -1, "     ", "`J"},
        {"'*' becomes '*': bit 5 already set", "03-05-87", "     ", "*", -1, "     ", "*"},
        {"a control character gains bit 5", "03-05-87", "     ", std::string(1, '\x0A'), -1, "     ",
         std::string(1, '\x2A')},
        {"an empty format changes nothing", "03-05-87", "     ", "", -1, "     ", ""},
    });
}

// Most rows stand right at a limit, with accepted neighbours among them. A '?' counts as 15, so
// two of them read as 165: too large for a month, but as a day in December it gives 334 + 165 =
// 499. For "G", 87434 and 88435 both come to day 100, one more than two digits hold. The
// backslashes in "\?\?-" keep the compiler from reading a trigraph where those are still
// supported.
TEST(DateConvert, InputBeyondTheCallersLimitsIsRefused)
{
    ExpectConversions({
        {"J: month 0", "00-05-87", "     ", "J", -1, "     ", "j"},
        {"J: month 13", "13-05-87", "     ", "J", -1, "     ", "j"},
        {"J: month 165, the largest two fields give", "\?\?-05-87", "     ", "J", -1, "     ", "j"},
        {"J: month 12 is still in the table", "12-01-87", "     ", "J", 0, "87335", "j"},
        {"J: month 1 is still in the table", "01-00-87", "     ", "J", 0, "87000", "j"},
        {"J: year 100 from non-digits", "03-05-:0", "     ", "J", -1, "     ", "j"},
        {"J: the largest day of the month fields give", "12-\?\?-87", "     ", "J", 0, "87499", "j"},
        {"J: date text of 7", "03-05-8", "     ", "J", -1, "     ", "j"},
        {"J: empty date text", "", "     ", "J", -1, "     ", "j"},
        {"J: buffer of 4", "03-05-87", "    ", "J", -1, "    ", "j"},
        {"J: empty buffer", "03-05-87", "", "J", -1, "", "j"},
        {"G: day of the year 0", "87000", "        ", "G", -1, "        ", "g"},
        {"G: day 100, common year", "87434", "        ", "G", -1, "        ", "g"},
        {"G: day 100, leap year", "88435", "        ", "G", -1, "        ", "g"},
        {"G: the largest day of the year the fields give", "87???", "        ", "G", -1, "        ", "g"},
        {"G: year 100 from non-digits", ":0064", "        ", "G", -1, "        ", "g"},
        {"G: year 99 still fits", "99064", "        ", "G", 0, "03/05/99", "g"},
        {"G: date text of 4", "8706", "        ", "G", -1, "        ", "g"},
        {"G: buffer of 7, even for a one-digit year", "05032", "       ", "G", -1, "       ", "g"},
        {"G: empty buffer", "87064", "", "G", -1, "", "g"},
    });
}

TEST(DateConvert, TheFormatCopyOfTheCallerIsTheOneChanged)
{
    const std::string constantFormat = "J";
    // The format parameter is a non-const reference, so a constant cannot be passed and the caller
    // has to make this copy.
    std::string copy = constantFormat;
    std::string buffer(5, ' ');
    ASSERT_EQ(DateConvert("03-05-87", buffer, copy), 0);
    EXPECT_EQ(copy, "j");
    EXPECT_EQ(constantFormat, "J");
    // A second call with the lower-cased copy still converts.
    buffer.assign(5, ' ');
    // The format is now "j", which lower-casing leaves alone; 31 + 28 + 6 gives day 65.
    EXPECT_EQ(DateConvert("03-06-87", buffer, copy), 0);
    EXPECT_EQ(buffer, "87065");
}

}  // namespace
