#include <gtest/gtest.h>

#include "sequence/command_line.h"
#include "sequence/url_split.h"

namespace {

TEST(UrlSplit, ListNameAndBaseUrl) {
    struct Row {
        const char* ListURL;
        const char* ListName;
        const char* BaseURL;
    };
    const Row rows[] = {
        {"http://server/upd/list.txt", "list.txt", "http://server/upd"},
        {"http://server/upd/", "", "http://server/upd"},
        {"http://server", "server", "http:/"},
        {"list.txt", "list.txt", ""},
        {"", "", ""},
        {"/", "", ""},
        {"http://server/a b/l st.txt", "l st.txt", "http://server/a b"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ListURL);
        EXPECT_EQ(GetURLFileName(row.ListURL), row.ListName);
        const ListUrlParts parts = SplitListURL(row.ListURL);
        EXPECT_EQ(parts.ListName, row.ListName);
        EXPECT_EQ(parts.BaseURL, row.BaseURL);
    }
}

TEST(CommandLine, FirstRealArgumentIsTheListUrl) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(ChooseListArgument({}), std::nullopt);
    EXPECT_EQ(ChooseListArgument(Args{""}), std::nullopt);
    EXPECT_EQ(ChooseListArgument(Args{"   ", "\t"}), std::nullopt);
    EXPECT_EQ(ChooseListArgument(Args{"http://h/l.txt", "extra"}), "http://h/l.txt");
    EXPECT_EQ(ChooseListArgument(Args{"", "http://h/l.txt"}), "http://h/l.txt");
    // A quoted argument keeps its blanks, inside and around.
    EXPECT_EQ(ChooseListArgument(Args{" http://h/a b/l.txt "}), " http://h/a b/l.txt ");
}

} // namespace
