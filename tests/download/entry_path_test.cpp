#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "download/entry_path.h"
#include "platform/file_names.h"
#include "platform/system_text.h"

namespace {

TEST(EntryPath, Pieces) {
    struct Row {
        const char* Listed;
        const char* Name;
        const char* OnDisk;
        const char* Folder;
        // Only a forward slash ends the first level, and the listed spelling is kept: a\b:c/d.exe
        // gives a\b:c, while sub\app.exe gives no value.
        std::optional<std::string> FirstLevel;
        // What follows the last backslash or colon. A forward slash does not cut it, so lib/a
        // b.dll stays whole.
        const char* ImageName;
        // Outermost first, each a full path in the OnDisk spelling: a/b/c.txt gives a, then a/b.
        std::vector<std::string> FoldersOnPath;
    };
    const Row rows[] = {
        {" \t lib/a b.dll \r\n",
         "lib/a b.dll",
         "lib/a b.dll",
         "lib",
         "lib",
         "lib/a b.dll",
         {"lib"}},
        {"a/b/c.txt", "a/b/c.txt", "a/b/c.txt", "a/b", "a", "a/b/c.txt", {"a", "a/b"}},
        {"sub\\app.exe", "sub\\app.exe", "sub/app.exe", "sub", std::nullopt, "app.exe", {"sub"}},
        {"c:app.exe", "c:app.exe", "c:app.exe", ".", std::nullopt, "app.exe", {}},
        {"a\\b:c/d.exe",
         "a\\b:c/d.exe",
         "a/b:c/d.exe",
         "a/b:c",
         "a\\b:c",
         "c/d.exe",
         {"a", "a/b:c"}},
        {"setup.exe", "setup.exe", "setup.exe", ".", std::nullopt, "setup.exe", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Listed);
        const EntryPath entry(row.Listed);
        EXPECT_EQ(entry.Name(), row.Name);
        EXPECT_EQ(entry.OnDisk(), row.OnDisk);
        EXPECT_EQ(entry.Folder(), row.Folder);
        EXPECT_EQ(entry.FirstLevelFolder(), row.FirstLevel);
        EXPECT_EQ(entry.ImageName(), row.ImageName);
        EXPECT_EQ(entry.FoldersOnPath(), row.FoldersOnPath);
    }
    // The length is passed because the leading NUL would end a C string at once. NUL bytes at the
    // ends are trimmed like blanks.
    EXPECT_EQ(EntryPath(std::string("\0x\0", 3)).Name(), "x");
    // An empty first level differs from no value: a slash was found, with nothing before it.
    EXPECT_EQ(EntryPath("/abs").FirstLevelFolder(), "");
    EXPECT_TRUE(EntryPath("/abs").LeavesWorkingDirectory());
    EXPECT_EQ(EntryPath("read me{1}.txt").RequestTarget(".zsync"), "read%20me%7B1%7D.txt.zsync");
    // A percent sign is left alone, so a name listed already encoded does not become a%2520b.
    EXPECT_EQ(EntryPath("a%20b").RequestTarget(), "a%20b");
}

TEST(EntryPath, LeavesWorkingDirectory) {
    struct Row {
        const char* Name;
        bool Leaves;
    };
    // Two dots count only as a whole component, so a..b/c passes. They are refused wherever they
    // stand, even in a/.., which leads no further than the working directory itself.
    const Row rows[] = {
        {"setup.exe", false}, {"lib/core.dll", false}, {"a..b/c", false},  {"", false},
        {"/etc/x", true},     {"\\x", true},           {"c:x", true},      {"C:\\x", true},
        {"../x", true},       {"a/../../x", true},     {"a\\..\\x", true}, {"..", true},
        {"a/..", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(LeavesWorkingDirectory(row.Name), row.Leaves);
    }
}

TEST(EntryPath, WindowsNameRules) {
    struct Row {
        const char* Name;
        bool Breaks;
    };
    const Row rows[] = {
        {"setup.exe", false},
        {"lib/core.dll", false},
        {"./a.txt", false},
        {"console.txt", false},
        {"COM10", false},
        {"lpt0.txt", false},
        {"a.b.c", false},
        {"app.exe:evil", true},
        {"lib/a.dll:$DATA", true},
        {"CON", true},
        {"con.txt", true},
        {"lib/NUL.dll", true},
        {"Aux .txt", true},
        {"COM1", true},
        {"lpt9.log", true},
        {"prn\\x", true},
        {"name.", true},
        {"name ", true},
        {"dir./x", true},
        {"\\\\?\\C:\\x", true},
        {"\\\\server\\share\\x", true},
        {"//server/share/x", true},
        {"C:x", true},
        {"CLOCK$", true},
        {"lib/clock$.txt", true},
        {"CONIN$", true},
        {"conout$.log", true},
        {"clock.txt", false},
        {"CLOCK$$", false},
        {"a<b.txt", true},
        {"lib/a>b", true},
        {"q\"x", true},
        {"a|b", true},
        {"what?.txt", true},
        {"*.dll", true},
        {"tab\there", true},
        {"a^`{}~!#$&'()+,;=@[] b.txt", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(BreaksWindowsNameRules(row.Name), row.Breaks);
    }
    // Superscript digits, in UTF-8 as every name is judged; a list in a code page that has them
    // (1252) names them with one byte each, and its entry is judged on them too.
    const Row superscripts[] = {
        {"COM\u00b9", true},   {"lpt\u00b3.txt", true}, {"COM\u00b2 .x", true},
        {"COM\u00b91", false}, {"COM\u00b4", false},
    };
    for (const Row& row : superscripts) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(BreaksWindowsNameRules(row.Name), row.Breaks);
        const std::string inCodePage = SystemTextFromUtf8(row.Name);
        if (WindowsFileNames && Utf8FromSystemText(inCodePage) == row.Name) {
            EXPECT_EQ(EntryPath(inCodePage).LeavesWorkingDirectory(), row.Breaks);
        }
    }
    // They are refused as leaving the working directory only where Windows rules apply.
    EXPECT_EQ(LeavesWorkingDirectory("app.exe:evil"), WindowsFileNames);
    EXPECT_EQ(LeavesWorkingDirectory("CON.txt"), WindowsFileNames);
}

// A signed release names its files in UTF-8 on every system, and each lands under that very
// name on every locale (Windows takes it as UTF-16); a list in the code page must hold text of
// it, and its file gets the same name in UTF-8.
TEST(EntryPath, NamesAreWrittenExactlyOrNotAtAll) {
    const std::string hangul = "data/\xEC\x84\xA4\xEB\xAA\x85\xEC\x84\x9C.txt"; // data/설명서.txt
    const EntryPath signedHangul(hangul, NameText::Utf8);
    EXPECT_EQ(signedHangul.SignedName(), hangul);
    EXPECT_EQ(signedHangul.Shown(), hangul);
    EXPECT_EQ(signedHangul.OnDisk(), hangul);
    EXPECT_EQ(signedHangul.FoldersOnPath(), std::vector<std::string>{"data"});
    EXPECT_FALSE(signedHangul.CannotBeNamed());
    EXPECT_FALSE(signedHangul.LeavesWorkingDirectory());
    const EntryPath signedAccent("caf\xC3\xA9.txt", NameText::Utf8);
    EXPECT_EQ(signedAccent.OnDisk(), "caf\xC3\xA9.txt");
    EXPECT_EQ(signedAccent.ImageName(), "caf\xC3\xA9.txt");
    EXPECT_FALSE(signedAccent.CannotBeNamed());
    // The same name from a list in the code page (where it holds é) lands on the same file.
    const std::string accentInCodePage = SystemTextFromUtf8("caf\xC3\xA9.txt");
    if (Utf8FromSystemText(accentInCodePage) == "caf\xC3\xA9.txt") {
        EXPECT_EQ(EntryPath(accentInCodePage).OnDisk(), "caf\xC3\xA9.txt");
        EXPECT_EQ(EntryPath(accentInCodePage).Shown(), "caf\xC3\xA9.txt");
    }
#ifdef _WIN32
    EXPECT_TRUE(EntryPath("half\xC3", NameText::Utf8).CannotBeNamed()); // not UTF-8
    EXPECT_TRUE(EntryPath("half\xC3", NameText::Utf8).LeavesWorkingDirectory());
#else
    EXPECT_FALSE(EntryPath(hangul).CannotBeNamed()); // names are bytes
#endif
}

// A request target is ASCII in a signed run: every byte above 127 goes as %XX (upper-case), the
// rest as an unsigned list's would. An unsigned list's bytes go as written.
TEST(EntryPath, ASignedNameGoesOnTheWireAsAscii) {
    struct Row {
        const char* Listed;
        NameText Text;
        const char* Suffix;
        const char* Target;
    };
    const Row rows[] = {
        {"data/\xEC\x84\xA4\xEB\xAA\x85\xEC\x84\x9C.txt", NameText::Utf8, "",
         "data/%EC%84%A4%EB%AA%85%EC%84%9C.txt"},
        {"\xED\x95\x9C b{1}.txt", NameText::Utf8, ".zst", "%ED%95%9C%20b%7B1%7D.txt.zst"},
        {"a%20b~!$&'()*+,;=@[]:.txt", NameText::Utf8, ".zsync",
         "a%2520b~!$&'()*+,;=@[]:.txt.zsync"},
        {"100%.txt", NameText::Utf8, "", "100%25.txt"},
        {"a%20b.txt", NameText::System, "", "a%20b.txt"},
        {"\xED\x95\x9C b.txt", NameText::System, "", "\xED\x95\x9C%20b.txt"},
        {"\xc7\xd1.txt", NameText::System, ".zst", "\xc7\xd1.txt.zst"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Target);
        EXPECT_EQ(EntryPath(row.Listed, row.Text).RequestTarget(row.Suffix), row.Target);
    }
}

TEST(EntryPath, ExecutableTest) {
    struct Row {
        const char* Entry;
        bool Passes;
    };
    // Only the ending decides, so .exe alone passes and a folder called tools.exe does not help.
    // Nothing is trimmed here: a space after setup.exe makes it fail, though EntryPath would drop
    // that space.
    const Row rows[] = {
        {"Setup.exe", true},          {"bin/SETUP.EXE", true},
        {"bin\\tool.Exe", true},      {".exe", true},
        {"setup.exe.bak", false},     {"ver1.2/setup", false},
        {"tools.exe\\readme", false}, {"", false},
        {"setup.exe ", false},        {"c:setup", false},
        {"setup.\xC3\xA9xe", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Entry);
        EXPECT_EQ(IsExecutableEntry(row.Entry), row.Passes);
    }
}

} // namespace
