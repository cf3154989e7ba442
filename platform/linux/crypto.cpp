/*
 * Hashes with SHA-256 and MD4 and checks P-256 signatures through OpenSSL. Both Start functions
 * return null unless the OpenSSL state behind the object is ready, so Add, Finish and Of can count
 * on a live context. VerifyP256Sha256 turns the raw point and the raw r and s into the DER forms
 * OpenSSL reads, through KeyOf and DerOf, then hashes and verifies the message in one call.
 */
#include "platform/crypto.h"

#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <vector>

namespace {

template <typename T, void (*Free)(T*)> struct Freed {
    void operator()(T* pointer) const { Free(pointer); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, Freed<EVP_MD_CTX, EVP_MD_CTX_free>>;
using Key = std::unique_ptr<EVP_PKEY, Freed<EVP_PKEY, EVP_PKEY_free>>;
using Signature = std::unique_ptr<ECDSA_SIG, Freed<ECDSA_SIG, ECDSA_SIG_free>>;

class OpenSslSha256 final : public Sha256 {
public:
    explicit OpenSslSha256(DigestContext context) : Context(std::move(context)) {}
    void Add(std::string_view data) override {
        EVP_DigestUpdate(Context.get(), data.data(), data.size());
    }
    // Finalizing ends the context's hash and nothing here starts it again, so this must be the
    // last call on the object.
    Sha256Digest Finish() override {
        Sha256Digest digest{};
        unsigned int size = 0;
        EVP_DigestFinal_ex(Context.get(), digest.data(), &size);
        return digest;
    }

private:
    DigestContext Context;
};

// MD4 lives in OpenSSL's legacy provider, loaded into a context of its own so that the rest of
// the process keeps the default algorithms only.
class OpenSslMd4 final : public Md4 {
public:
    // A failed step leaves its member null instead of throwing; Usable then tells Start, and the
    // destructor copes with whatever was made.
    OpenSslMd4() {
        Library = OSSL_LIB_CTX_new();
        if (Library == nullptr) {
            return;
        }
        Legacy = OSSL_PROVIDER_load(Library, "legacy");
        Algorithm = Legacy != nullptr ? EVP_MD_fetch(Library, "MD4", nullptr) : nullptr;
        Context = EVP_MD_CTX_new();
    }
    // Release runs opposite to creation: the algorithm and the provider were obtained from
    // Library, so it has to outlive them.
    ~OpenSslMd4() override {
        EVP_MD_CTX_free(Context);
        EVP_MD_free(Algorithm);
        if (Legacy != nullptr) {
            OSSL_PROVIDER_unload(Legacy);
        }
        OSSL_LIB_CTX_free(Library);
    }
    OpenSslMd4(const OpenSslMd4&) = delete;
    OpenSslMd4& operator=(const OpenSslMd4&) = delete;

    [[nodiscard]] bool Usable() const { return Algorithm != nullptr && Context != nullptr; }
    // Each call initializes the one Context anew, so one digest does not run into the next, but
    // two threads must not share the object.
    Md4Digest Of(std::string_view data) override {
        Md4Digest digest{};
        unsigned int size = 0;
        if (EVP_DigestInit_ex2(Context, Algorithm, nullptr) != 1 ||
            EVP_DigestUpdate(Context, data.data(), data.size()) != 1 ||
            EVP_DigestFinal_ex(Context, digest.data(), &size) != 1 || size != digest.size()) {
            digest.fill(0); // at worst a block is taken wrongly; the file's SHA-256 decides
        }
        return digest;
    }

private:
    OSSL_LIB_CTX* Library = nullptr;
    OSSL_PROVIDER* Legacy = nullptr;
    EVP_MD* Algorithm = nullptr;
    EVP_MD_CTX* Context = nullptr;
};

// The key as SubjectPublicKeyInfo: the fixed prefix of every P-256 key, then the point.
Key KeyOf(const P256Point& point) {
    static constexpr std::uint8_t Prefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                              0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                              0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
    std::vector<std::uint8_t> der(std::begin(Prefix), std::end(Prefix));
    der.insert(der.end(), point.begin(), point.end());
    const unsigned char* cursor = der.data();
    return Key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
}

// DER integers vary in length: a 32-byte number whose top bit is set gets a zero byte in front and
// takes 33, while needless leading zeros are dropped. An empty result means failure.
std::vector<std::uint8_t> DerOf(const P256Scalar& r, const P256Scalar& s) {
    Signature signature(ECDSA_SIG_new());
    BIGNUM* rNumber = BN_bin2bn(r.data(), static_cast<int>(r.size()), nullptr);
    BIGNUM* sNumber = BN_bin2bn(s.data(), static_cast<int>(s.size()), nullptr);
    // ECDSA_SIG_set0 takes over both numbers only when it succeeds. Until then they must be freed
    // here; after it, signature frees them and a second free would corrupt the heap.
    if (!signature || rNumber == nullptr || sNumber == nullptr ||
        ECDSA_SIG_set0(signature.get(), rNumber, sNumber) != 1) {
        BN_free(rNumber);
        BN_free(sNumber);
        return {};
    }
    // The call with null only measures. The second one writes and moves cursor past the end, which
    // is why it gets a pointer of its own.
    const int size = i2d_ECDSA_SIG(signature.get(), nullptr);
    std::vector<std::uint8_t> der(static_cast<std::size_t>(size > 0 ? size : 0));
    unsigned char* cursor = der.data();
    if (size <= 0 || i2d_ECDSA_SIG(signature.get(), &cursor) != size) {
        return {};
    }
    return der;
}

} // namespace

std::unique_ptr<Sha256> Sha256::Start() {
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return nullptr;
    }
    return std::make_unique<OpenSslSha256>(std::move(context));
}

std::unique_ptr<Md4> Md4::Start() {
    auto md4 = std::make_unique<OpenSslMd4>();
    if (!md4->Usable()) {
        return nullptr;
    }
    return md4;
}

bool VerifyP256Sha256(const P256Point& point, std::string_view message, const P256Scalar& r,
                      const P256Scalar& s) {
    const Key key = KeyOf(point);
    const std::vector<std::uint8_t> signature = DerOf(r, s);
    const DigestContext context(EVP_MD_CTX_new());
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC || signature.empty() || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
        return false;
    }
    // The result is 0 for a wrong signature and can be negative for other errors, so it is
    // compared with 1: read as a bool, an error would count as valid.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}
