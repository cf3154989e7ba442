#include "platform/system_text.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

std::wstring WideFromCodePage(std::string_view text, unsigned codePage) {
    if (text.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

std::string CodePageFromWide(std::wstring_view text, unsigned codePage) {
    if (text.empty()) {
        return {};
    }
    const int length = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                        length, nullptr, nullptr);
    return bytes;
}

std::wstring WideFromSystem(std::string_view text) {
    return WideFromCodePage(text, CP_ACP);
}

std::string SystemFromWide(std::wstring_view text) {
    return CodePageFromWide(text, CP_ACP);
}

std::string Utf8FromSystemText(std::string_view text) {
    return CodePageFromWide(WideFromSystem(text), CP_UTF8);
}

std::string SystemTextFromUtf8(std::string_view text) {
    return SystemFromWide(WideFromCodePage(text, CP_UTF8));
}

std::string ProcessCommandLine() {
    return SystemFromWide(GetCommandLineW());
}
