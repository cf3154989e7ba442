// The raw client alone: one GetURL into a sink that only counts (as curl -o /dev/null), then
// its byte count and memory high-water mark. With --hash the sink also takes the body's
// SHA-256, as a signed run does.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "http/http_client.h"
#include "platform/crypto.h"

namespace {

double OwnPeakMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            return std::atof(line.c_str() + 6) / 1024.0;
        }
    }
    return 0;
}

class CountingSink final : public BodySink {
public:
    std::size_t Bytes = 0;
    std::unique_ptr<Sha256> Hash;
    bool Take(std::string_view piece) override {
        Bytes += piece.size();
        if (Hash) {
            Hash->Add(piece);
        }
        return true;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "--hash")) {
        return 2;
    }
    THttpClient client;
    CountingSink sink;
    if (argc == 4) {
        sink.Hash = Sha256::Start();
    }
    const HttpResult result = client.GetURL(argv[1], sink);
    if (sink.Hash) {
        (void)sink.Hash->Finish();
    }
    std::ofstream(argv[2]) << sink.Bytes << " " << OwnPeakMiB() << "\n";
    return result.Ok() ? 0 : 1;
}
