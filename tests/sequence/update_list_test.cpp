/*
 * Feeds literal bodies to SplitUpdateList and IsWebPage and compares what they return, with no
 * server, window or folder involved. The split gives an optional: a list, which may be empty, or
 * nothing once the entries exceed a bound. The page check takes an optional content type beside
 * the body and answers yes or no.
 */
#include <gtest/gtest.h>

#include "sequence/update_list.h"
#include "sequence/web_page.h"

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
    // The body ends in a comma, which makes a ninth, empty entry; a line break after that comma
    // takes the empty entry away, leaving 8.
    EXPECT_EQ(SplitUpdateList(body + "\r\n")->size(), 8u);
}

// A body of more entries than the bound gives no list; the bound itself is a list.
TEST(UpdateList, MoreEntriesThanTheBoundGiveNoList) {
    struct Row {
        std::string Body;
        std::size_t Bound;
        bool Split;
    };
    // Empty entries count toward the bound: "a,b," is a, b and an empty one, so 3 fit, while
    // "a,b,c," makes 4. An empty body under a bound of 0 is still a list.
    const Row rows[] = {
        {"a,b,c", 3, true},   {"a,b,c,d", 3, false},     {"a,b,", 3, true},
        {"a,b,c,", 3, false}, {"\"a\" \"b\"", 1, false}, {"", 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Body);
        EXPECT_EQ(SplitUpdateList(row.Body, row.Bound).has_value(), row.Split);
    }
    std::string ones;
    for (std::size_t i = 0; i < MaxListEntries; ++i) {
        ones += "a,";
    }
    // Left as a comma, the last byte would add an empty entry and put the body one over the bound.
    ones.back() = '\n';
    EXPECT_EQ(SplitUpdateList(ones)->size(), MaxListEntries);
    EXPECT_FALSE(SplitUpdateList(ones + "b"));
}

TEST(UpdateList, EdgeCases) {
    struct Row {
        std::string Body;
        Entries Expected;
    };
    // The NUL row passes its length, since a plain literal would end at the NUL; the split itself
    // stops there, so c and d are dropped.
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
        // An optional without a value equals no Entries, so the rows expecting {} also prove that
        // a list came back.
        EXPECT_EQ(SplitUpdateList(row.Body), row.Expected);
    }
}

// A captive portal's or a CDN's page answered with 200 is never taken for the list.
TEST(UpdateList, AWebPageIsNoList) {
    struct Row {
        const char* Name;
        std::optional<std::string> Type;
        std::string Body;
        bool Page;
    };
    // Either the type or the start of the body is enough to make a page.
    const Row rows[] = {
        {"a plain list", "text/plain", "setup.exe data.bin", false},
        {"no type", std::nullopt, "setup.exe", false},
        {"served as html", "text/html", "setup.exe", true},
        {"html with a charset, any case", "Text/HTML ; charset=utf-8", "setup.exe", true},
        {"xhtml is another type", "application/xhtml+xml", "setup.exe", false},
        {"a doctype after a BOM and blanks", "text/plain",
         "\xEF\xBB\xBF \r\n\t<!DOCTYPE HTML><html><body>Service temporarily unavailable", true},
        {"an html element", std::nullopt, "<HTML><body><h1>Service", true},
        {"a name that starts with <h", std::nullopt, "<htm.exe", false},
        {"html further on", std::nullopt, "readme.txt <html>", false},
        {"empty", std::nullopt, "", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(IsWebPage(row.Type, row.Body), row.Page) << row.Name;
    }
}

} // namespace
