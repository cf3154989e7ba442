#pragma once

#include <map>
#include <string>

// The environment of a run of the Linux program in a test: no display, the C locale, no proxy.
inline std::map<std::string, std::string> Headless() {
    return {{"QT_QPA_PLATFORM", "offscreen"},
            {"LC_ALL", "C.UTF-8"},
            {"LANG", ""},
            {"http_proxy", ""},
            {"no_proxy", ""},
            {"NO_PROXY", ""}};
}
