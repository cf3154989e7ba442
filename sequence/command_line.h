#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Splits a whole command line, program name first: runs of codes 1..32 separate arguments; a
// double quote opens a stretch that runs to the next one (or the end) and may join unquoted
// text; there is no escape character; a pair of quotes where an argument would begin is
// skipped and never makes an empty argument. A NUL ends the line.
[[nodiscard]] std::vector<std::string> SplitCommandLine(std::string_view line);

// The command line (without the program name) that SplitCommandLine reads back as arguments:
// each argument that is empty or holds a code 1..32 goes in double quotes, so that no control
// byte in a URL can split it into more arguments. nullopt when one holds a double quote or a
// NUL, which no quoting carries.
[[nodiscard]] std::optional<std::string> JoinCommandLine(const std::vector<std::string>& arguments);

// The list URL from an already split argument vector (without the program name). An argument
// that is empty or holds only blanks and control characters counts as none, as a command line
// of blanks or a bare pair of quotes makes none; the first real one is used unchanged.
[[nodiscard]] std::optional<std::string> ChooseListArgument(const std::vector<std::string>& args);
