#pragma once

#include <optional>
#include <string>
#include <string_view>

// A web page answered in place of a file (a captive portal's login, a CDN's error page, a
// maintenance notice, all with 200): served as text/html, or starting (after a byte order mark
// and blanks) with "<!doctype html" or "<html" in any case. Taken as a list, its words would
// become file names.
[[nodiscard]] bool IsWebPage(const std::optional<std::string>& contentType, std::string_view body);
