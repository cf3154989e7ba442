/*
 * Turns a command line into arguments, joins arguments into a line, and picks the list argument.
 * All three share one test for separators, so what splits a line is also what makes joining add
 * quotes.
 */
#include "sequence/command_line.h"

#include <algorithm>

namespace {

bool IsBlankOrControl(char c) {
    // Without the cast, bytes from 128 up would be negative where char is signed, and count as
    // blanks.
    return static_cast<unsigned char>(c) <= 32;
}

} // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
    const std::size_t end = std::min(line.find('\0'), line.size());
    std::vector<std::string> arguments;
    std::size_t at = 0;
    while (true) {
        while (true) {
            while (at < end && IsBlankOrControl(line[at])) {
                ++at;
            }
            // Repeated with the blank skipping, so that `"" ""x` yields just x.
            if (at + 1 < end && line[at] == '"' && line[at + 1] == '"') {
                at += 2;
            } else {
                break;
            }
        }
        if (at >= end) {
            return arguments;
        }
        std::string argument;
        while (at < end && !IsBlankOrControl(line[at])) {
            if (line[at] != '"') {
                argument += line[at++];
                continue;
            }
            const std::size_t close = line.find('"', at + 1);
            // A quote beyond the NUL does not close the stretch; `a"b c"d` becomes the single
            // argument `ab cd`.
            const std::size_t stop = close == std::string_view::npos || close > end ? end : close;
            argument.append(line.substr(at + 1, stop - at - 1));
            at = stop < end ? stop + 1 : end;
        }
        arguments.push_back(std::move(argument));
    }
}

std::optional<std::string> JoinCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        // The explicit length 2 keeps the NUL in the searched set.
        if (argument.find_first_of(std::string_view("\"\0", 2)) != std::string::npos) {
            return std::nullopt;
        }
        const bool quoted =
            argument.empty() || std::any_of(argument.begin(), argument.end(), IsBlankOrControl);
        line += (line.empty() ? "" : " ") + (quoted ? "\"" + argument + "\"" : argument);
    }
    return line;
}

std::optional<std::string> ChooseListArgument(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        // Also true for an empty argument, which is therefore passed over.
        if (!std::all_of(arg.begin(), arg.end(), IsBlankOrControl)) {
            return arg;
        }
    }
    return std::nullopt;
}
