// The raw client alone: one GetURL, then its own byte count and memory high-water mark.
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

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        return 2;
    }
    THttpClient client;
    const HttpResult result = client.GetURL(argv[1]);
    std::ofstream(argv[2]) << result.Body.size() << " " << OwnPeakMiB() << "\n";
    return result.Ok() ? 0 : 1;
}
