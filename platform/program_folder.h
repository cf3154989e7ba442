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

// True when path ('/' or '\\' between folders, relative to the working directory) names the
// file name beside the program: its folder is the program's own folder, however either is
// spelled, and its last component is name (in any case where names ignore case, or any other
// name of the same existing file). Also true when the program's folder cannot be found.
[[nodiscard]] bool LandsBesideProgram(const std::string& path, const std::string& name);
