/*
 * Pins how a date is rendered from a locale's date pattern and how such a pattern ends up as the
 * name of a log file. Both tests use one fixed date and one table of English names, so neither the
 * clock nor the machine's locale can change a result. The first looks at the rendered text alone,
 * the second at the whole file name, where characters that a file name cannot hold must have
 * become '-'.
 */
#include <gtest/gtest.h>

#include "text/date_pattern.h"
#include "text/log_file.h"

namespace {

DateNames EnglishNames() {
    return {{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
            {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
            {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
            {"January", "February", "March", "April", "May", "June", "July", "August", "September",
             "October", "November", "December"}};
}

// The last number is the weekday counted from Sunday, so 1 picks "Mon" and "Monday". The one-digit
// month shows whether a field is padded: "05" for MM, "5" for M.
const CivilDate May12 = {2008, 5, 12, 1};

TEST(DatePattern, Fields) {
    struct Row {
        const char* Pattern;
        const char* Separator;
        const char* Rendered;
    };
    // Each '/' in a pattern gives way to the separator passed in, while '.' and '-' stay as
    // written. With an empty separator "d/M/y" runs together: 12, 5 and 08 make "12508".
    const Row rows[] = {
        {"yyyy-MM-dd", "-", "2008-05-12"},
        {"dd.MM.yyyy", ".", "12.05.2008"},
        {"M/d/yyyy", "/", "5/12/2008"},
        {"m/d/yy", ".", "5.12.08"},
        {"d/M/y", "", "12508"},
        {"ddd dddd MMM MMMM", "/", "Mon Monday May May"},
        {"yyy'year' \"q\"", "/", "2008year q"},
        {"DD-mm-YYYY", "/", "12-05-2008"},
        {"yy. M. d.", ".", "08. 5. 12."},
        {"d/M", "-.", "12-5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Pattern);
        EXPECT_EQ(RenderDatePattern(row.Pattern, row.Separator, May12, EnglishNames()),
                  row.Rendered);
    }
    EXPECT_EQ(RemoveEraLetters("gg yyyy/MM/dd"), " yyyy/MM/dd");
}

TEST(LogFileName, SafeForAnyLocale) {
    EXPECT_EQ(LogFileNameFor("yyyy-MM-dd", May12, EnglishNames(), false), "updated_2008-05-12.log");
    EXPECT_EQ(LogFileNameFor("dd.MM.yyyy", May12, EnglishNames(), false), "updated_12.05.2008.log");
    // A month/day/year pattern would name a file inside folders; its separators become '-'.
    EXPECT_EQ(LogFileNameFor("M/d/yyyy", May12, EnglishNames(), false), "updated_5-12-2008.log");
    // An empty pattern still gives a dated name: month, day and two-digit year.
    EXPECT_EQ(LogFileNameFor("", May12, EnglishNames(), false), "updated_5-12-08.log");
    // The era letters go but the blank after them stays, hence the gap after "updated_".
    EXPECT_EQ(LogFileNameFor("gg yyyy:MM*dd", May12, EnglishNames(), true),
              "updated_ 2008-05-12.log");
    EXPECT_EQ(FileNameSafe("a/b\\c:d*e?f\"g<h>i|j\tk"), "a-b-c-d-e-f-g-h-i-j-k");
}

} // namespace
