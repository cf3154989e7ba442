/*
 * Fills a string with random bytes from the system's preferred generator, or gives nullopt.
 */
#include "platform/random_bytes.h"

#include <windows.h>

#include <bcrypt.h>

#include "platform/windows/system_library.h"

std::optional<std::string> SystemRandomBytes(std::size_t count) {
    static const auto generate =
        SystemFunctionAs<decltype(&BCryptGenRandom)>(L"bcrypt.dll", "BCryptGenRandom");
    std::string bytes(count, '\0');
    // The limit keeps the cast to ULONG from cutting count short; a negative NTSTATUS means
    // failure.
    if (generate == nullptr || count > 0xFFFFFFFFu ||
        generate(nullptr, reinterpret_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(count),
                 BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
        return std::nullopt;
    }
    return bytes;
}
