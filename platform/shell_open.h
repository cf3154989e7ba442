#pragma once

#include <string>

// The shell's "open" of a file given relative to the working directory ('/' between folders),
// by its full path there (xdg-open on Linux, ShellExecuteExW on Windows, or, for a path the
// shell would expand because it holds a '%', CreateProcessW): never searched for elsewhere,
// never expanded. Left to run on its own; its result is not examined.
void OpenWithShell(const std::string& entry);
