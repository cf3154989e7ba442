/*
 * Moves bytes through POSIX descriptors in loops, because one read or write may handle fewer bytes
 * than asked or be interrupted by a signal. CopyContent hands each block it reads to WriteAll.
 */
#include "platform/linux/descriptor_io.h"

#include <cerrno>
#include <unistd.h>

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A short write is no error: if 4 of 10 bytes go out, the loop continues with the other 6.
        // Zero counts as failure, or the loop might never end.
        if (written <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool CopyContent(int from, int to) {
    char block[65536];
    while (true) {
        const ssize_t got = read(from, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0;
        }
        if (!WriteAll(to, {block, static_cast<std::size_t>(got)})) {
            return false;
        }
    }
}

std::optional<std::string> ReadAtMost(int fd, std::size_t limit) {
    std::string content;
    char block[4096];
    while (true) {
        const ssize_t got = read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Tested before appending, so content never outgrows limit: with a limit of 10, 10 bytes
        // pass and an 11th gives nullopt.
        if (got < 0 || content.size() + static_cast<std::size_t>(got) > limit) {
            return std::nullopt;
        }
        if (got == 0) {
            return content;
        }
        content.append(block, static_cast<std::size_t>(got));
    }
}
