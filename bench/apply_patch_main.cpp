// Applies a zstd patch as a signed run does: bench_apply_patch OLD PATCH OUT reads OLD into
// memory, feeds PATCH to the decoder in 32 KiB takes and writes what it decodes to OUT.
// Exit status 0 when the patch decoded whole.
#include <cstdio>
#include <fstream>
#include <string>

#include "download/compressed_body.h"

namespace {

class FileOut final : public BodySink {
public:
    explicit FileOut(const char* path) : File(std::fopen(path, "wb")) {}
    ~FileOut() override {
        if (File != nullptr) {
            std::fclose(File);
        }
    }
    FileOut(const FileOut&) = delete;
    FileOut& operator=(const FileOut&) = delete;
    bool Take(std::string_view piece) override {
        return File != nullptr && std::fwrite(piece.data(), 1, piece.size(), File) == piece.size();
    }

private:
    std::FILE* File;
};

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_apply_patch OLD PATCH OUT\n");
        return 2;
    }
    // As a run reads the installed file: its size, then one read.
    std::ifstream old(argv[1], std::ios::binary | std::ios::ate);
    std::string reference(static_cast<std::size_t>(old.tellg()), '\0');
    old.seekg(0);
    old.read(reference.data(), static_cast<std::streamsize>(reference.size()));
    FileOut out(argv[3]);
    CompressedBody decoded(out, std::move(reference));
    std::ifstream patch(argv[2], std::ios::binary);
    std::string block(32768, '\0');
    while (patch.read(block.data(), static_cast<std::streamsize>(block.size())) ||
           patch.gcount() > 0) {
        if (!decoded.Take(
                std::string_view(block.data(), static_cast<std::size_t>(patch.gcount())))) {
            return 1;
        }
    }
    return decoded.Complete() ? 0 : 1;
}
