#pragma once

#include <string>

// The shell's "open" of a file relative to the working directory (xdg-open on Linux,
// ShellExecuteW on Windows), left to run on its own. Its result is not examined.
void OpenWithShell(const std::string& entry);
