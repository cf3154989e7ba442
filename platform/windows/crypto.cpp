/*
 * Computes SHA-256 and MD4 digests and verifies ECDSA P-256 signatures through CNG. The function
 * pointers are looked up once into one shared table, and a provider opens only when that table is
 * complete, so a non-null provider handle is what later code checks before calling through it.
 * Both Start functions move the open provider into the hash object they return, and the signature
 * check feeds its message through the same SHA-256 class.
 */
#include "platform/crypto.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstring>
#include <vector>

#include "platform/windows/system_library.h"

namespace {

// CNG, from bcrypt.dll in the system folder.
struct Cng {
    decltype(&BCryptOpenAlgorithmProvider) OpenAlgorithm;
    decltype(&BCryptCloseAlgorithmProvider) CloseAlgorithm;
    decltype(&BCryptCreateHash) CreateHash;
    decltype(&BCryptHashData) HashData;
    decltype(&BCryptFinishHash) FinishHash;
    decltype(&BCryptDestroyHash) DestroyHash;
    decltype(&BCryptImportKeyPair) ImportKeyPair;
    decltype(&BCryptDestroyKey) DestroyKey;
    decltype(&BCryptVerifySignature) VerifySignature;

    [[nodiscard]] bool Complete() const {
        return OpenAlgorithm && CloseAlgorithm && CreateHash && HashData && FinishHash &&
               DestroyHash && ImportKeyPair && DestroyKey && VerifySignature;
    }
};

const Cng& Functions() {
    // Filled on the first call; a function-local static is initialised once even when several
    // threads arrive together.
    static const Cng cng = [] {
        constexpr const wchar_t* dll = L"bcrypt.dll";
        return Cng{
            SystemFunctionAs<decltype(&BCryptOpenAlgorithmProvider)>(dll,
                                                                     "BCryptOpenAlgorithmProvider"),
            SystemFunctionAs<decltype(&BCryptCloseAlgorithmProvider)>(
                dll, "BCryptCloseAlgorithmProvider"),
            SystemFunctionAs<decltype(&BCryptCreateHash)>(dll, "BCryptCreateHash"),
            SystemFunctionAs<decltype(&BCryptHashData)>(dll, "BCryptHashData"),
            SystemFunctionAs<decltype(&BCryptFinishHash)>(dll, "BCryptFinishHash"),
            SystemFunctionAs<decltype(&BCryptDestroyHash)>(dll, "BCryptDestroyHash"),
            SystemFunctionAs<decltype(&BCryptImportKeyPair)>(dll, "BCryptImportKeyPair"),
            SystemFunctionAs<decltype(&BCryptDestroyKey)>(dll, "BCryptDestroyKey"),
            SystemFunctionAs<decltype(&BCryptVerifySignature)>(dll, "BCryptVerifySignature"),
        };
    }();
    return cng;
}

// NTSTATUS is signed and its error codes have the top bit set: 0 passes, 0xC000A000 (invalid
// signature) is negative and fails.
bool Succeeded(NTSTATUS status) {
    return status >= 0;
}

// Owns one provider handle, null when a function is missing or the provider would not open. Not
// copyable, since two owners would close the same handle twice.
class Algorithm {
public:
    explicit Algorithm(const wchar_t* name) {
        const Cng& cng = Functions();
        if (!cng.Complete() || !Succeeded(cng.OpenAlgorithm(&Handle, name, nullptr, 0))) {
            Handle = nullptr;
        }
    }
    ~Algorithm() {
        if (Handle != nullptr) {
            Functions().CloseAlgorithm(Handle, 0);
        }
    }
    Algorithm(const Algorithm&) = delete;
    Algorithm& operator=(const Algorithm&) = delete;
    [[nodiscard]] BCRYPT_ALG_HANDLE Get() const { return Handle; }

private:
    BCRYPT_ALG_HANDLE Handle = nullptr;
};

// Takes over a hash handle already created from the provider. The destructor body runs before the
// members go, so the hash is destroyed while its provider is still open.
class CngSha256 final : public Sha256 {
public:
    CngSha256(std::unique_ptr<Algorithm> algorithm, BCRYPT_HASH_HANDLE hash)
        : Provider(std::move(algorithm)), Hash(hash) {}
    ~CngSha256() override { Functions().DestroyHash(Hash); }
    CngSha256(const CngSha256&) = delete;
    CngSha256& operator=(const CngSha256&) = delete;

    void Add(std::string_view data) override {
        while (!data.empty()) {
            // CNG takes a 32-bit length, so longer data goes in pieces of at most 1 GiB: 2.5 GiB
            // makes three calls. An uncapped cast would turn exactly 4 GiB into 0 and the loop
            // would never end.
            const auto chunk = static_cast<ULONG>(std::min<std::size_t>(data.size(), 1u << 30));
            // CNG takes a non-const pointer but only reads.
            Functions().HashData(Hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                                 chunk, 0);
            data.remove_prefix(chunk);
        }
    }
    // Ends the hash: it was not created as reusable, so nothing may be added afterwards.
    Sha256Digest Finish() override {
        Sha256Digest digest{};
        Functions().FinishHash(Hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
        return digest;
    }

private:
    std::unique_ptr<Algorithm> Provider;
    BCRYPT_HASH_HANDLE Hash;
};

class CngMd4 final : public Md4 {
public:
    explicit CngMd4(std::unique_ptr<Algorithm> algorithm) : Provider(std::move(algorithm)) {}
    // Each call makes and destroys its own hash object, so digests do not depend on earlier calls;
    // only the provider is kept between them.
    Md4Digest Of(std::string_view data) override {
        Md4Digest digest{};
        BCRYPT_HASH_HANDLE hash = nullptr;
        const Cng& cng = Functions();
        if (!Succeeded(cng.CreateHash(Provider->Get(), &hash, nullptr, 0, nullptr, 0, 0))) {
            return digest; // at worst a block is taken wrongly; the file's SHA-256 decides
        }
        // Blocks are far below 4 GiB; CNG takes a non-const pointer but only reads.
        cng.HashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                     static_cast<ULONG>(data.size()), 0);
        cng.FinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
        cng.DestroyHash(hash);
        return digest;
    }

private:
    std::unique_ptr<Algorithm> Provider;
};

} // namespace

std::unique_ptr<Md4> Md4::Start() {
    auto algorithm = std::make_unique<Algorithm>(BCRYPT_MD4_ALGORITHM);
    if (algorithm->Get() == nullptr) {
        return nullptr;
    }
    return std::make_unique<CngMd4>(std::move(algorithm));
}

std::unique_ptr<Sha256> Sha256::Start() {
    auto algorithm = std::make_unique<Algorithm>(BCRYPT_SHA256_ALGORITHM);
    BCRYPT_HASH_HANDLE hash = nullptr;
    // The handle is tested first because CreateHash may itself be a null pointer when no provider
    // opened.
    if (algorithm->Get() == nullptr ||
        !Succeeded(Functions().CreateHash(algorithm->Get(), &hash, nullptr, 0, nullptr, 0, 0))) {
        return nullptr;
    }
    return std::make_unique<CngSha256>(std::move(algorithm), hash);
}

// False covers a failed setup as well as a signature that does not match. The point must be
// uncompressed: 0x04, then 32 bytes of X and 32 of Y.
bool VerifyP256Sha256(const P256Point& point, std::string_view message, const P256Scalar& r,
                      const P256Scalar& s) {
    const std::unique_ptr<Sha256> hash = Sha256::Start();
    const Algorithm ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
    if (!hash || ecdsa.Get() == nullptr || point[0] != 0x04) {
        return false;
    }
    hash->Add(message);
    Sha256Digest digest = hash->Finish();

    // BCRYPT_ECCPUBLIC_BLOB: its header, then X and Y.
    std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 64);
    BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
    std::memcpy(blob.data(), &header, sizeof header);
    // Skips the 0x04 prefix, which the blob has no place for; X lands right after the header and Y
    // 32 bytes later.
    std::memcpy(blob.data() + sizeof header, point.data() + 1, 64);
    BCRYPT_KEY_HANDLE key = nullptr;
    if (!Succeeded(Functions().ImportKeyPair(ecdsa.Get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &key,
                                             blob.data(), static_cast<ULONG>(blob.size()), 0))) {
        return false;
    }
    std::array<UCHAR, 64> signature{};
    // CNG wants r and s side by side at fixed width, not DER: r in bytes 0 to 31, s in 32 to 63.
    std::memcpy(signature.data(), r.data(), 32);
    std::memcpy(signature.data() + 32, s.data(), 32);
    const NTSTATUS status =
        Functions().VerifySignature(key, nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                                    signature.data(), static_cast<ULONG>(signature.size()), 0);
    // Released before the provider, which closes when ecdsa leaves scope.
    Functions().DestroyKey(key);
    return Succeeded(status);
}
