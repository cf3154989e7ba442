/*
 * Fills a string from the kernel's getrandom, looping because a call may be interrupted or return
 * fewer bytes than asked; failure gives nullopt, never a partly filled string.
 */
#include "platform/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

std::optional<std::string> SystemRandomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt;
        }
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}
