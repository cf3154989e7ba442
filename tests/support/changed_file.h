#pragma once

#include <cstddef>
#include <random>
#include <string>

// A file and the same file a release later: five 4 KiB stretches overwritten and three 100-byte
// insertions, spread over it. The same seed gives the same pair.
struct ChangedFile {
    std::string Old;
    std::string New;
};

inline std::string RandomBytes(std::size_t size, std::mt19937& random) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random() & 0xff);
    }
    return bytes;
}

inline ChangedFile MakeChangedFile(std::size_t size, unsigned seed = 1) {
    std::mt19937 random(seed);
    ChangedFile file;
    file.Old = RandomBytes(size, random);
    file.New = file.Old;
    for (int i = 1; i <= 5; ++i) {
        file.New.replace(size * static_cast<std::size_t>(i) / 7, 4096, RandomBytes(4096, random));
    }
    for (int i = 1; i <= 3; ++i) {
        file.New.insert(size * static_cast<std::size_t>(2 * i + 1) / 8, RandomBytes(100, random));
    }
    return file;
}
