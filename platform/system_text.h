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
// UTF-8 text in the system's code page, exactly: nullopt when it is not valid UTF-8 or the code
// page has no character for one of its characters (on Linux, the text as it is).
[[nodiscard]] std::optional<std::string> SystemTextFromUtf8Exactly(std::string_view text);

// The process command line as one text in the system's code page, program name first, for
// the program's own splitting rules; empty where the system hands over arguments already
// split (Linux).
[[nodiscard]] std::string ProcessCommandLine();
