/*
 * Checks how URL text is split into its parts, which texts are refused outright, and how a
 * redirect's Location is resolved against the URL that was asked for.
 */
#include <gtest/gtest.h>

#include "http/url.h"

namespace {

TEST(Url, Parse) {
    struct Row {
        const char* Text;
        const char* Scheme;
        const char* Host;
        const char* PortText;
        int Port;
        const char* Target;
    };
    // PortText keeps the port as written and stays empty when there is none, while Port falls back
    // to 80 or 443. The scheme is lowered but the host keeps its case. Login data and fragment are
    // dropped, and backslashes become slashes.
    const Row rows[] = {
        {"http://h/upd", "http", "h", "", 80, "/upd"},
        {"http://h", "http", "h", "", 80, "/"},
        {"HTTP://H:8080/a b/\xED\x95\x9C?q=1#frag", "http", "H", "8080", 8080,
         "/a b/\xED\x95\x9C?q=1"},
        {"http://h:80/x", "http", "h", "80", 80, "/x"},
        {"http://u:p@h/x", "http", "h", "", 80, "/x"},
        {"http://h\\dir\\file.txt", "http", "h", "", 80, "/dir/file.txt"},
        {"http://h?x", "http", "h", "", 80, "/?x"},
        {"https://h/x", "https", "h", "", 443, "/x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Text);
        const auto url = ParseUrl(row.Text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->Scheme, row.Scheme);
        EXPECT_EQ(url->Host, row.Host);
        EXPECT_EQ(url->PortText, row.PortText);
        EXPECT_EQ(url->Port, row.Port);
        EXPECT_EQ(url->Target, row.Target);
    }
}

TEST(Url, Refused) {
    // Control bytes are refused even in the fragment, which would never be sent, so the check must
    // see the text before the fragment is cut off.
    for (const char* text :
         {"", "list.txt", "http:/", "http://", "http:///x", "http://h:0/", "http://h:99999/",
          "http://h:8o/", "http://h/a\r\nX: y", "http://h/a\nb", "http://h/\x7f",
          "http://h/x.txt#\r\n> fake.txt was written as 1 bytes."}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseUrl(text));
    }
    EXPECT_FALSE(ParseUrl(std::string("http://h/a\0b", 12)));
}

TEST(Url, ResolveLocation) {
    const Url base = *ParseUrl("http://h:81/upd/sub/list.txt?x=1");
    struct Row {
        const char* Location;
        const char* Expected;
    };
    // A relative name replaces what follows the last slash of the base path, query included,
    // whereas "?y=2" keeps list.txt. "//other/y" takes over only the scheme, so port 81 is gone.
    const Row rows[] = {
        {"http://other/x", "http://other/x"},
        {"//other/y", "http://other/y"},
        {"/root.txt", "http://h:81/root.txt"},
        {"new.txt", "http://h:81/upd/sub/new.txt"},
        {"../up.txt", "http://h:81/upd/up.txt"},
        {"./", "http://h:81/upd/sub/"},
        {"?y=2", "http://h:81/upd/sub/list.txt?y=2"},
        {"a b.txt", "http://h:81/upd/sub/a b.txt"},
        // The fragment goes before dot segments are resolved: it cannot climb.
        {"a#/../../b", "http://h:81/upd/sub/a"},
        {"/x#/../../y", "http://h:81/x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Location);
        EXPECT_EQ(ResolveLocation(base, row.Location), row.Expected);
    }
}

} // namespace
