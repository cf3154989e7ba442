#include <gtest/gtest.h>

#include "sequence/command_line.h"

namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, SplitByTheProgramsOwnRules) {
    struct Row {
        std::string Line;
        Args Arguments; // program name first
    };
    const Row rows[] = {
        {"corvane.exe http://s/u/l.txt", {"corvane.exe", "http://s/u/l.txt"}},
        {"\"C:\\Program Files\\v\\corvane.exe\"  a\t\tb",
         {"C:\\Program Files\\v\\corvane.exe", "a", "b"}},
        {"p \"http://s/a b/l.txt\"", {"p", "http://s/a b/l.txt"}},
        {"p ab\"c d\"e f", {"p", "abc de", "f"}},
        {"p \"\" \"\"x", {"p", "x"}},                     // quote pairs where an argument begins
        {"p \"\"", {"p"}},                                // a bare pair is no argument
        {"p a\"\"b", {"p", "ab"}},                        // inside an argument it joins
        {"p C:\\dir\\ \\\"x", {"p", "C:\\dir\\", "\\x"}}, // no escape character
        {"p \"open to the end", {"p", "open to the end"}},
        {"p \x01\x1f a \x7f", {"p", "a", "\x7f"}},
        {std::string("p a\0b", 5), {"p", "a"}},
        {"p \xec\x95\x88 \"\xb0\xa1 \xb3\xaa\"", {"p", "\xec\x95\x88", "\xb0\xa1 \xb3\xaa"}},
        {"", {}},
        {"   ", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Line);
        EXPECT_EQ(SplitCommandLine(row.Line), row.Arguments);
    }
}

} // namespace
