#pragma once

#include <string>
#include <string_view>

// Entry names, URLs and the command line are bytes in the system's code page (UTF-8 on Linux,
// the ANSI code page on Windows: CP949 on a Korean system). Texts shown or logged are UTF-8.
[[nodiscard]] std::string Utf8FromSystemText(std::string_view text);
[[nodiscard]] std::string SystemTextFromUtf8(std::string_view text);

// The process command line as one text in the system's code page, program name first, for
// the program's own splitting rules; empty where the system hands over arguments already
// split (Linux).
[[nodiscard]] std::string ProcessCommandLine();
