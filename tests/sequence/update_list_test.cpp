#include <gtest/gtest.h>

#include "sequence/update_list.h"

namespace {

using Entries = std::vector<std::string>;

TEST(UpdateList, WorkedExample) {
    const std::string body = "Setup.exe\r\n"
                             "lib/core.dll, lib/net.dll\r\n"
                             "\r\n"
                             "\"docs/read me.txt\"\r\n"
                             "data/a b.dat\r\n"
                             "\"say \"\"hi\"\".txt\",extra.ini,";
    EXPECT_EQ(SplitUpdateList(body),
              (Entries{"Setup.exe", "lib/core.dll", "lib/net.dll", "docs/read me.txt", "data/a",
                       "b.dat", "say \"hi\".txt", "extra.ini", ""}));
    EXPECT_EQ(SplitUpdateList(body + "\r\n").size(), 8u);
}

TEST(UpdateList, EdgeCases) {
    struct Row {
        std::string Body;
        Entries Expected;
    };
    const Row rows[] = {
        {"", {}},
        {" \t\r\n \n", {}},
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"  a  ", {"a"}},
        {"a,,b", {"a", "", "b"}},
        {"a, ,b", {"a", "", "b"}},
        {",a", {"", "a"}},
        {",", {"", ""}},
        {"a,", {"a", ""}},
        {"a, ", {"a"}},
        {"a,\r\n", {"a"}},
        {"\"\"", {""}},
        {"\"a, b\r\nc\"", {"a, b\r\nc"}},
        {"\"a\"b", {"a", "b"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"a\"b", {"a\"b"}},
        {std::string("a,b\0c,d", 7), {"a", "b"}},
        {"\xEF\xBB\xBFsetup.exe", {"\xEF\xBB\xBFsetup.exe"}},
        {"\xED\x95\x9C\xEA\xB8\x80.txt", {"\xED\x95\x9C\xEA\xB8\x80.txt"}},
        // An unclosed quote takes the rest of the body, its last byte included.
        {"a \"b c", {"a", "b c"}},
        {"\"x", {"x"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Body);
        EXPECT_EQ(SplitUpdateList(row.Body), row.Expected);
    }
}

} // namespace
