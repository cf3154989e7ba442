/*
 * Reads a variable through the wide API, sizing the buffer first; unset and empty variables both
 * come back as an empty string.
 */
#include "platform/environment.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

std::string EnvironmentVariable(const char* name) {
    const std::wstring wideName = WideFromSystem(name);
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    // Drops the terminator that size counted: "abc" gives size 4, length 3.
    value.resize(length);
    return SystemFromWide(value);
}
