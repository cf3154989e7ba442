/*
 * Starts a small probe program once per row, in an environment holding only that row's variables,
 * and compares the language it prints. A separate process keeps the test's own locale settings out
 * of the result.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "tests/support/program_runner.h"

namespace {

std::string LanguageIn(const std::map<std::string, std::string>& environment) {
    // Values go between single quotes in a shell command, so they must not contain one themselves.
    std::string command = "env -i";
    for (const auto& [name, value] : environment) {
        command += " " + name + "='" + value + "'";
    }
    command += " " LOCALE_PROBE;
    FILE* pipe = popen(command.c_str(), "r");
    std::array<char, 64> buffer{};
    std::string output;
    while (pipe && fgets(buffer.data(), buffer.size(), pipe)) {
        output += buffer.data();
    }
    if (pipe) {
        pclose(pipe);
    }
    // If the probe printed nothing, this is empty and matches neither language.
    return output.substr(0, output.find('\n'));
}

TEST(LocaleChoice, KoreanForAnyKoreanRegionOnly) {
    struct Row {
        std::map<std::string, std::string> Environment;
        const char* Language;
    };
    // LC_ALL outranks LANG, so "C" there gives english despite a Korean LANG.
    const Row rows[] = {
        {{{"LANG", "ko_KR.UTF-8"}}, "korean"},
        {{{"LANG", "ko_KP.UTF-8"}}, "korean"},
        {{{"LANG", "ko"}}, "korean"},
        {{{"LC_ALL", "ko_KR.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "korean"},
        {{{"LANG", "en_US.UTF-8"}}, "english"},
        {{{"LANG", "de_DE.UTF-8"}}, "english"},
        {{{"LC_ALL", "C"}, {"LANG", "ko_KR.UTF-8"}}, "english"},
        {{{"LANG", "POSIX"}}, "english"},
        {{}, "english"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.Environment));
        EXPECT_EQ(LanguageIn(row.Environment), row.Language);
    }
}

} // namespace
