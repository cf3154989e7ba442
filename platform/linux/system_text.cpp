#include "platform/system_text.h"

// The system's code page is UTF-8 here.
std::string Utf8FromSystemText(std::string_view text) {
    return std::string(text);
}

std::string SystemTextFromUtf8(std::string_view text) {
    return std::string(text);
}

bool IsExactSystemText(std::string_view /*text*/) {
    return true;
}

bool IsExactFileNameText(std::string_view /*text*/) {
    return true; // names are bytes
}

std::string ProcessCommandLine() {
    return {};
}
