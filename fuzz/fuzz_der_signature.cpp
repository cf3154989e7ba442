// The signature parser: whatever it takes is strict DER, so r and s written back in minimal
// form give the very input.
#include "fuzz/check.h"
#include <cstdint>
#include <string>

#include "signing/der_signature.h"

namespace {

std::string MinimalInteger(const P256Scalar& value) {
    std::size_t first = 0;
    while (first + 1 < value.size() && value[first] == 0) {
        ++first;
    }
    std::string bytes(value.begin() + static_cast<long>(first), value.end());
    if ((static_cast<unsigned char>(bytes.front()) & 0x80) != 0) {
        bytes.insert(bytes.begin(), '\0');
    }
    return "\x02" + std::string(1, static_cast<char>(bytes.size())) + bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::optional<P256Signature> signature = ParseDerSignature(input);
    if (signature) {
        const std::string content = MinimalInteger(signature->R) + MinimalInteger(signature->S);
        FUZZ_CHECK("\x30" + std::string(1, static_cast<char>(content.size())) + content == input);
    }
    return 0;
}
