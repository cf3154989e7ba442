/*
 * Checks the log's RTF form at two levels. The RtfDocument tests look for exact escape sequences
 * in the generated text, including what becomes of broken UTF-8. The SaveLog tests go through a
 * file: lines are saved, read back by a separate RTF reader and compared with the originals, and a
 * path that cannot be opened must raise an error that names it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "tests/support/rtf_reader.h"
#include "tests/support/temp_folder.h"
#include "text/log_file.h"
#include "text/rtf_writer.h"

namespace {

TEST(RtfDocument, HeaderAndEscapes) {
    // Three lines: one with the characters RTF reserves, an empty one that must still give its own
    // \par, and the Korean syllable U+D55C. That is 54620, and 54620 - 65536 = -10916, the number
    // looked for below.
    const std::string rtf = RtfDocument({"a{b}\\c", "", "\xED\x95\x9C"});
    EXPECT_TRUE(rtf.starts_with("{\\rtf1"));
    EXPECT_NE(rtf.find("\\fcharset129 Tahoma;"), std::string::npos);
    EXPECT_NE(rtf.find("a\\{b\\}\\\\c\\par\n\\par\n"), std::string::npos);
    // U+D55C as a signed 16-bit \u value with its fallback character.
    EXPECT_NE(rtf.find("\\u-10916\\'3f\\par"), std::string::npos);
    EXPECT_TRUE(rtf.ends_with("}\n"));
}

TEST(RtfDocument, InvalidUtf8BecomesReplacementCharacters) {
    struct Row {
        const char* Bytes;
        const char* Escaped;
    };
    // The replacement character U+FFFD is 65533, written as 65533 - 65536 = -3. Each byte of a
    // broken sequence gives one of them, so two bad bytes make two. The valid U+1F600 splits into
    // D83D and DE00, which become -10179 and -8704.
    const Row rows[] = {
        {"\xC0\xAF", "\\u-3\\'3f\\u-3\\'3f"},                             // overlong '/'
        {"\xED\xA0\x80", "\\u-3\\'3f\\u-3\\'3f\\u-3\\'3f"},               // a lone surrogate
        {"\xF4\x90\x80\x80", "\\u-3\\'3f\\u-3\\'3f\\u-3\\'3f\\u-3\\'3f"}, // past U+10FFFF
        {"\xF0\x9F\x98\x80", "\\u-10179\\'3f\\u-8704\\'3f"},              // U+1F600, a valid pair
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Escaped);
        // The \par right after the escapes shows that nothing more was written for the line.
        EXPECT_NE(RtfDocument({row.Bytes}).find(std::string(row.Escaped) + "\\par"),
                  std::string::npos);
    }
}

TEST(SaveLog, ARealReaderShowsTheSameLinesInBothLanguages) {
    TempFolder folder;
    const std::vector<std::string> lines = {"Corvane Program.",
                                            "",
                                            "> setup.exe was written as 5 bytes.",
                                            "a <b> & {c} \\\\d",
                                            "> 다운로드 - data/readme.txt ...",
                                            "로그 파일 updated_2008-05-12.log이 기록 되었습니다."};
    const std::string path = folder.Path("updated_2008-05-12.log");
    SaveLog(path, lines);
    EXPECT_EQ(ReadRtfLines(path), lines);
    // A second save replaces the first.
    SaveLog(path, {"only"});
    EXPECT_EQ(ReadRtfLines(path), std::vector<std::string>{"only"});
}

TEST(SaveLog, UnwritableFileRaisesNamingIt) {
    TempFolder folder;
    // The folders no/such do not exist, so the file cannot be created.
    const std::string path = folder.Path("no/such/folder.log");
    try {
        SaveLog(path, {"x"});
        // Reached only when SaveLog returns normally; FAIL then leaves the test.
        FAIL() << "no failure raised";
    } catch (const LogFileError& failure) {
        EXPECT_NE(std::string(failure.what()).find(path), std::string::npos);
    }
}

} // namespace
