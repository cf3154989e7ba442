#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A block map as zsyncmake writes it (NAME.zsync): a head of "Key: value" lines ended by an
// empty line, then for each block of the file WeakBytes of its rolling sum and StrongBytes of
// its MD4. Only what finding blocks needs is kept; the head's URL and SHA-1 are never used.
struct ControlFile {
    std::uint32_t BlockSize = 0; // a power of two
    std::uint64_t Length = 0;    // bytes of the file it maps
    int SeqMatches = 1;          // blocks in a row that must match before one is taken (1 or 2)
    int WeakBytes = 4;           // kept bytes of each rolling sum (1 to 4)
    int StrongBytes = 16;        // kept bytes of each MD4 (3 to 16)
    std::string Checksums;       // BlockCount() records of WeakBytes + StrongBytes

    [[nodiscard]] std::uint64_t BlockCount() const { return (Length + BlockSize - 1) / BlockSize; }
    [[nodiscard]] std::string_view WeakOf(std::uint64_t block) const;
    [[nodiscard]] std::string_view StrongOf(std::uint64_t block) const;
};

// A head never runs longer; nor does a whole control file (it is held in memory).
inline constexpr std::size_t MaxControlHeadBytes = 16 * 1024;
inline constexpr std::size_t MaxControlFileBytes = 64u * 1024 * 1024;

// The control file's whole size as its head declares it, once prefix holds the whole head;
// nullopt while the head is still incomplete or when it is unusable.
[[nodiscard]] std::optional<std::size_t> DeclaredControlFileBytes(std::string_view prefix);

// nullopt for anything but a well-formed, uncompressed block map whose records fill it exactly.
[[nodiscard]] std::optional<ControlFile> ParseControlFile(std::string_view text);
