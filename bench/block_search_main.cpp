// Times the block search alone: bench_block_search MAP OLD prints the process CPU the search of
// OLD with MAP took, in ms, and how many of the map's blocks OLD holds.
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "blockmap/block_search.h"

namespace {

// Adds user and system time of the whole process: 1 s and 250,000 µs in total give 1250 ms. Time
// spent waiting is not counted.
double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_block_search MAP OLD\n");
        return 2;
    }
    std::ifstream mapFile(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(mapFile)),
                           std::istreambuf_iterator<char>());
    const std::optional<ControlFile> map = ParseControlFile(text);
    std::FILE* old = std::fopen(argv[2], "rb");
    const std::unique_ptr<Md4> md4 = Md4::Start();
    if (!map || old == nullptr || !md4) {
        std::fprintf(stderr, "bench_block_search: unusable map, old file or MD4\n");
        return 1;
    }
    // The search asks for pieces by offset, so each read seeks first. A failed seek gives -1,
    // while a read that meets the end of the file gives the shorter count.
    const ReadOldFile read = [old](std::uint64_t offset, char* buffer, std::size_t size) {
        if (std::fseek(old, static_cast<long>(offset), SEEK_SET) != 0) {
            return std::int64_t{-1};
        }
        return static_cast<std::int64_t>(std::fread(buffer, 1, size, old));
    };
    // The clock is read only around the search, so parsing the map and opening the old file stay
    // out of the figure.
    const double start = CpuMs();
    const auto held = FindHeldBlocks(*map, read, *md4);
    const double cpu = CpuMs() - start;
    std::fclose(old);
    if (!held) {
        return 1;
    }
    std::size_t count = 0;
    for (const std::int64_t offset : *held) {
        // Each entry is an offset in the old file or NotHeld, and only the former count as held.
        count += offset != NotHeld ? 1 : 0;
    }
    std::printf("%.0f %zu %zu\n", cpu, count, held->size());
    return 0;
}
