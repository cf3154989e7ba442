#include "platform/windows/windows_cause.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/windows/wide_text.h"
#include "platform/windows/windows_code_names.h"

namespace {

// What names the code where the system has no text for it (as Wine has none for the TLS and
// certificate codes): its name in Windows' headers, or at least its value as the headers write
// it, so a vendor reading the outcome can look it up.
std::string NameOrValueOf(std::uint32_t code) {
    if (const std::optional<std::string_view> name = NameOfWindowsCode(code)) {
        return std::string(*name);
    }
    char value[16] = {};
    std::snprintf(value, sizeof value, "0x%08X", static_cast<unsigned>(code));
    return value;
}

} // namespace

SystemCause WindowsCause(std::uint32_t code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring said = length > 0 && text != nullptr ? std::wstring(text, length) : L"";
    LocalFree(text);
    while (!said.empty() && (said.back() == L'\n' || said.back() == L'\r' || said.back() == L' ')) {
        said.pop_back();
    }
    return {CauseSource::Windows, static_cast<std::int64_t>(code),
            said.empty() ? NameOrValueOf(code) : CodePageFromWide(said, CP_UTF8)};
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
