// The key parser: a key it reads is an uncompressed point, and the same key written back as
// PEM reads as the same point.
#include "fuzz/check.h"
#include <cstdint>
#include <string>

#include "encoding/base64.h"
#include "signing/publisher_key.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::optional<P256Point> key = ParsePublisherKey(input);
    if (key) {
        FUZZ_CHECK((*key)[0] == 0x04);
        static const std::string Prefix("\x30\x59\x30\x13\x06\x07\x2a\x86\x48\xce\x3d\x02\x01\x06"
                                        "\x08\x2a\x86\x48\xce\x3d\x03\x01\x07\x03\x42\x00",
                                        26);
        const std::string der = Prefix + std::string(key->begin(), key->end());
        const std::string pem =
            "-----BEGIN PUBLIC KEY-----\n" + Base64(der) + "\n-----END PUBLIC KEY-----\n";
        FUZZ_CHECK(ParsePublisherKey(pem) == key);
    }
    return 0;
}
