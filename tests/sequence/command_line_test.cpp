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

// What the relaunch hands on is read back as the very same arguments, whatever bytes a URL holds:
// a control byte never makes another argument.
TEST(CommandLine, JoinedArgumentsSplitBackTheSame) {
    const std::vector<std::vector<std::string>> rows = {
        {"http://h/upd/list.txt", "--corvane-elevated-in", "C:\\Program Files\\App|1-2"},
        {"http://h/a\vb\x0b--corvane-elevated-in\x0bZ:\\elsewhere", "--corvane-elevated-in",
         "C:\\App|1-2"},
        {"http://h/tab\there", "line\x01one", "", "x"},
    };
    for (const std::vector<std::string>& arguments : rows) {
        const std::optional<std::string> line = JoinCommandLine(arguments);
        ASSERT_TRUE(line.has_value());
        std::vector<std::string> read = SplitCommandLine("corvane.exe " + *line);
        read.erase(read.begin());
        // An empty argument is the one thing the splitter skips; it is never handed on.
        std::vector<std::string> expected = arguments;
        std::erase(expected, "");
        EXPECT_EQ(read, expected) << *line;
    }
    EXPECT_EQ(JoinCommandLine({"http://h/\"quoted\""}), std::nullopt);
}

} // namespace
