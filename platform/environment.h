#pragma once

#include <string>

// A variable of the process environment in the system's code page; empty when unset.
[[nodiscard]] std::string EnvironmentVariable(const char* name);
