// The raw client alone: one GetURL into a sink that only counts (as curl -o /dev/null), then
// its byte count and memory high-water mark.
#include <cstdlib>
#include <fstream>
#include <string>

#include "http/http_client.h"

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
    bool Take(std::string_view piece) override {
        Bytes += piece.size();
        return true;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        return 2;
    }
    THttpClient client;
    CountingSink sink;
    const HttpResult result = client.GetURL(argv[1], sink);
    std::ofstream(argv[2]) << sink.Bytes << " " << OwnPeakMiB() << "\n";
    return result.Ok() ? 0 : 1;
}
