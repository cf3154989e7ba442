#include "platform/system_text.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

std::wstring WideFromCodePage(std::string_view text, unsigned codePage) {
    // The system call treats a length of zero as an error, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    // With the length passed in, no terminator is counted: the two UTF-8 bytes of "é" give a
    // length of 1. A failure gives 0 and so an empty string.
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

std::wstring WideFromFileName(std::string_view name) {
    return WideFromCodePage(name, CP_UTF8);
}

std::string FileNameFromWide(std::wstring_view name) {
    return CodePageFromWide(name, CP_UTF8);
}

std::string Utf8FromSystemText(std::string_view text) {
    return CodePageFromWide(WideFromSystem(text), CP_UTF8);
}

std::string SystemTextFromUtf8(std::string_view text) {
    return SystemFromWide(WideFromCodePage(text, CP_UTF8));
}

namespace {

// text in codePage as UTF-16, refusing bytes that are not valid there; nullopt then.
std::optional<std::wstring> StrictWide(std::string_view text, unsigned codePage) {
    if (text.empty()) {
        return std::wstring();
    }
    const int size = static_cast<int>(text.size());
    const int length =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    // The text is not empty here, so 0 means a failure, such as bytes that are not valid in the
    // code page.
    if (length <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
    return wide;
}

// UTF-16 in the ANSI code page with no character replaced by a default or a look-alike. A
// system whose ANSI code page is UTF-8 holds every character (and takes no such flags).
std::optional<std::string> StrictSystem(std::wstring_view wide) {
    if (wide.empty()) {
        return std::string();
    }
    const bool utf8 = GetACP() == CP_UTF8;
    // For UTF-8 the flag makes an unpaired surrogate fail rather than turn into a replacement
    // character.
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL lost = FALSE;
    // The system sets lost when it had to use the default character. It refuses this pointer for
    // UTF-8, where lost simply stays FALSE.
    BOOL* lostAny = utf8 ? nullptr : &lost;
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_ACP, flags, wide.data(), size, nullptr, 0, nullptr, lostAny);
    if (length <= 0 || lost != FALSE) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, flags, wide.data(), size, bytes.data(), length, nullptr, lostAny);
    return lost != FALSE ? std::nullopt : std::optional<std::string>(std::move(bytes));
}

} // namespace

bool IsExactSystemText(std::string_view text) {
    const std::optional<std::wstring> wide = StrictWide(text, CP_ACP);
    const std::optional<std::string> back = wide ? StrictSystem(*wide) : std::nullopt;
    // The bytes are compared because two byte sequences can stand for one character and come back
    // as the other. Empty text counts as exact.
    return back && *back == text;
}

bool IsExactFileNameText(std::string_view text) {
    return StrictWide(text, CP_UTF8).has_value();
}

std::string ProcessCommandLine() {
    // This is the plain conversion, so characters outside the code page are replaced in the
    // result.
    return SystemFromWide(GetCommandLineW());
}
