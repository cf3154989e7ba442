#pragma once

#include <optional>
#include <string>
#include <vector>

// The list URL from an already split argument vector (without the program name). An argument
// that is empty or holds only blanks and control characters counts as none, as a command line
// of blanks or a bare pair of quotes makes none; the first real one is used unchanged.
[[nodiscard]] std::optional<std::string> ChooseListArgument(const std::vector<std::string>& args);
