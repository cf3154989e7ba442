#include "sequence/command_line.h"

#include <algorithm>

namespace {

bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

} // namespace

std::optional<std::string> ChooseListArgument(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (!std::all_of(arg.begin(), arg.end(), IsBlankOrControl)) {
            return arg;
        }
    }
    return std::nullopt;
}
