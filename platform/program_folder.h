#pragma once

#include <optional>
#include <string>

// A file in the folder of the program file itself (the running executable's own folder, never
// the working directory, which holds downloaded files).
struct FileBesideProgram {
    bool Exists = false;
    std::optional<std::string> Content; // nullopt when it exists but cannot be read
};

[[nodiscard]] FileBesideProgram ReadFileBesideProgram(const std::string& name);
