/*
 * Builds a NAME=value list from this process's environment: first the inherited entries that no
 * override names, in their own order, then the overrides with a value, sorted by name.
 */
#include "tools/spawn_lists.h"

extern char** environ;

std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        if (!overrides.contains(variable.substr(0, variable.find('=')))) {
            variables.push_back(variable);
        }
    }
    for (const auto& [name, value] : overrides) {
        if (!value.empty()) {
            variables.push_back(name + "=" + value);
        }
    }
    return variables;
}
