// The command-line splitter: quotes never survive, arguments are never blank-led, and nothing
// is made up.
#include "fuzz/check.h"
#include <cstdint>
#include <string>

#include "sequence/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> arguments = SplitCommandLine(line);
    std::size_t total = 0;
    for (const std::string& argument : arguments) {
        FUZZ_CHECK(argument.find('"') == std::string::npos);
        FUZZ_CHECK(argument.find('\0') == std::string::npos);
        total += argument.size();
    }
    FUZZ_CHECK(total <= line.size());
    // Without quotes every argument is a non-empty run of bytes above 32.
    if (line.find('"') == std::string::npos) {
        for (const std::string& argument : arguments) {
            FUZZ_CHECK(!argument.empty());
            for (const char c : argument) {
                FUZZ_CHECK(static_cast<unsigned char>(c) > 32);
            }
        }
    }
    (void)ChooseListArgument(arguments);
    return 0;
}
