#pragma once

#include <map>
#include <string>
#include <vector>

// The NUL-terminated argument or environment array that posix_spawn takes, with the texts
// it points into.
class SpawnList {
public:
    explicit SpawnList(std::vector<std::string> texts) : Texts(std::move(texts)) {
        for (std::string& text : Texts) {
            Pointers.push_back(text.data());
        }
        Pointers.push_back(nullptr);
    }
    SpawnList(const SpawnList&) = delete;
    SpawnList& operator=(const SpawnList&) = delete;

    [[nodiscard]] char* const* Data() { return Pointers.data(); }

private:
    std::vector<std::string> Texts;
    std::vector<char*> Pointers;
};

// This process's environment with overrides applied; an empty value removes a variable.
[[nodiscard]] std::vector<std::string>
EnvironmentWith(const std::map<std::string, std::string>& overrides);
