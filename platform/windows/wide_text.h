#pragma once

#include <string>
#include <string_view>

// Text crosses into Windows here: bytes in a code page to UTF-16 and back.
[[nodiscard]] std::wstring WideFromCodePage(std::string_view text, unsigned codePage);
[[nodiscard]] std::string CodePageFromWide(std::wstring_view text, unsigned codePage);

// URLs, the command line and the environment are in the system's ANSI code page.
[[nodiscard]] std::wstring WideFromSystem(std::string_view text);
[[nodiscard]] std::string SystemFromWide(std::wstring_view text);

// Paths and file names the platform is handed or hands back are UTF-8 (platform/file_names.h),
// so that a name the ANSI code page lacks is still the file's own.
[[nodiscard]] std::wstring WideFromFileName(std::string_view name);
[[nodiscard]] std::string FileNameFromWide(std::wstring_view name);
