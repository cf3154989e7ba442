#pragma once

#include <optional>
#include <string>
#include <string_view>

// Entry names, URLs and the command line are bytes in the system's code page (UTF-8 on Linux,
// the ANSI code page on Windows: CP949 on a Korean system). Texts shown or logged are UTF-8.
[[nodiscard]] std::string Utf8FromSystemText(std::string_view text);
[[nodiscard]] std::string SystemTextFromUtf8(std::string_view text);

// File names must be written exactly as named: nothing dropped or replaced by a look-alike on
// the way to the system. True when text is valid in the system's code page and reads back the
// same (always on Linux, where names are bytes).
[[nodiscard]] bool IsExactSystemText(std::string_view text);
// True when UTF-8 text names a file exactly as it reads (platform/file_names.h): valid UTF-8 on
// Windows, which names files in UTF-16 whatever its code page; always on Linux.
[[nodiscard]] bool IsExactFileNameText(std::string_view text);

// The process command line as one text in the system's code page, program name first, for
// the program's own splitting rules; empty where the system hands over arguments already
// split (Linux).
[[nodiscard]] std::string ProcessCommandLine();
