#pragma once

#include <string>
#include <string_view>

// Text crosses into Windows here: bytes in a code page to UTF-16 and back.
[[nodiscard]] std::wstring WideFromCodePage(std::string_view text, unsigned codePage);
[[nodiscard]] std::string CodePageFromWide(std::wstring_view text, unsigned codePage);

// Entry names, URLs and file names are in the system's ANSI code page.
[[nodiscard]] std::wstring WideFromSystem(std::string_view text);
[[nodiscard]] std::string SystemFromWide(std::wstring_view text);
