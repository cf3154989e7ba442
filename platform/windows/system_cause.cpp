/*
 * Turns Windows error codes and errno values into a SystemCause: the source, the number and the
 * system's message.
 */
#include "platform/windows/windows_cause.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/windows/wide_text.h"

SystemCause WindowsCause(std::uint32_t code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring said = length > 0 && text != nullptr ? std::wstring(text, length) : L"";
    // FormatMessageW allocated the text, so it is freed here once copied; after a failure the
    // pointer is null, which LocalFree accepts.
    LocalFree(text);
    while (!said.empty() && (said.back() == L'\n' || said.back() == L'\r' || said.back() == L' ')) {
        said.pop_back();
    }
    return {CauseSource::Windows, static_cast<std::int64_t>(code), CodePageFromWide(said, CP_UTF8)};
}

SystemCause ErrnoCause(int code) {
    char text[256] = {};
    strerror_s(text, sizeof text, code);
    return {CauseSource::Errno, code, text};
}

SystemCause LastSystemCause() {
    // Call this straight after the failure, before another API call replaces the code.
    return WindowsCause(GetLastError());
}
