// The certificate check of the https connection, by crypt32's chain engine and SSL policy.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS // for the time bound on fetching revocation lists
#include "platform/windows/certificate_check.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/windows/system_library.h"

namespace {

// Revocation lists are fetched within this time for the whole chain.
constexpr DWORD RevocationFetchMs = 10'000;
// Wine never gives up on a list server that accepts and stays silent, whatever bound it is
// given, so the chain is also waited for no longer than this.
constexpr auto ChainWait = std::chrono::milliseconds(RevocationFetchMs + 2'000);

constexpr DWORD RevocationFlags =
    CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT | CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT;

// wininet's SECURITY_FLAG_IGNORE_REVOCATION, for the SSL policy check.
constexpr DWORD IgnoreRevocationInPolicy = 0x80;

struct CryptFunctions {
    decltype(&CertGetCertificateChain) GetChain = nullptr;
    decltype(&CertVerifyCertificateChainPolicy) VerifyPolicy = nullptr;
    decltype(&CertFreeCertificateChain) FreeChain = nullptr;
    decltype(&CertDuplicateCertificateContext) DuplicateCertificate = nullptr;
    decltype(&CertFreeCertificateContext) FreeCertificate = nullptr;

    [[nodiscard]] bool Complete() const {
        return GetChain && VerifyPolicy && FreeChain && DuplicateCertificate && FreeCertificate;
    }
};

template <typename Function> Function Crypt32(const char* name) {
    return SystemFunctionAs<Function>(L"crypt32.dll", name);
}

const CryptFunctions& Crypt() {
    static const CryptFunctions functions = [] {
        CryptFunctions loaded;
        loaded.GetChain = Crypt32<decltype(&CertGetCertificateChain)>("CertGetCertificateChain");
        loaded.VerifyPolicy = Crypt32<decltype(&CertVerifyCertificateChainPolicy)>(
            "CertVerifyCertificateChainPolicy");
        loaded.FreeChain = Crypt32<decltype(&CertFreeCertificateChain)>("CertFreeCertificateChain");
        loaded.DuplicateCertificate =
            Crypt32<decltype(&CertDuplicateCertificateContext)>("CertDuplicateCertificateContext");
        loaded.FreeCertificate =
            Crypt32<decltype(&CertFreeCertificateContext)>("CertFreeCertificateContext");
        return loaded;
    }();
    return functions;
}

PCCERT_CHAIN_CONTEXT BuildChain(PCCERT_CONTEXT certificate, DWORD flags) {
    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = {serverAuth};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    para.dwUrlRetrievalTimeout = RevocationFetchMs;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    if (Crypt().GetChain(nullptr, certificate, nullptr, certificate->hCertStore, &para, flags,
                         nullptr, &chain) == FALSE) {
        return nullptr;
    }
    return chain;
}

// The chain with revocation, built on a thread of its own and shared with the one waiting
// for it; the last of the two to let go frees what is left.
class RevocationChainBuild {
public:
    explicit RevocationChainBuild(PCCERT_CONTEXT certificate)
        : Certificate(Crypt().DuplicateCertificate(certificate)) {}
    ~RevocationChainBuild() {
        if (Chain != nullptr) {
            Crypt().FreeChain(Chain);
        }
        Crypt().FreeCertificate(Certificate);
    }
    RevocationChainBuild(const RevocationChainBuild&) = delete;
    RevocationChainBuild& operator=(const RevocationChainBuild&) = delete;

    void Build() {
        PCCERT_CHAIN_CONTEXT chain = BuildChain(Certificate, RevocationFlags);
        const std::lock_guard lock(Lock);
        Chain = chain;
        Finished = true;
        Done.notify_all();
    }

    // The chain, now owned by the caller (nullptr when it could not be built); nothing when
    // the build took longer than wait.
    [[nodiscard]] std::optional<PCCERT_CHAIN_CONTEXT> Take(std::chrono::milliseconds wait) {
        std::unique_lock lock(Lock);
        if (!Done.wait_for(lock, wait, [this] { return Finished; })) {
            return std::nullopt;
        }
        return std::exchange(Chain, nullptr);
    }

private:
    PCCERT_CONTEXT Certificate;
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    PCCERT_CHAIN_CONTEXT Chain = nullptr;
};

PCCERT_CHAIN_CONTEXT ChainOf(PCCERT_CONTEXT certificate) {
    auto build = std::make_shared<RevocationChainBuild>(certificate);
    std::thread([build] { build->Build(); }).detach();
    if (const std::optional<PCCERT_CHAIN_CONTEXT> chain = build->Take(ChainWait)) {
        return *chain;
    }
    // No answer in time: the same chain with nothing fetched, its revocation state unknown.
    return BuildChain(certificate, 0);
}

// 0 when the SSL policy holds, else its error (CERT_E_CN_NO_MATCH, CERT_E_UNTRUSTEDROOT, ...).
DWORD PolicyError(PCCERT_CHAIN_CONTEXT chain, const std::wstring& host) {
    std::wstring name = host;
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    // The chain's status has already refused a revoked certificate; Wine's policy check reads
    // only this flag, not the policy's own, to let an unknown state pass.
    ssl.fdwChecks = IgnoreRevocationInPolicy;
    ssl.pwszServerName = name.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS result{};
    result.cbSize = sizeof result;
    if (Crypt().VerifyPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &result) == FALSE) {
        return GetLastError() != 0 ? GetLastError() : static_cast<DWORD>(CERT_E_CHAINING);
    }
    return result.dwError;
}

// The chain's own status as an error code, for what the policy check let through.
DWORD ChainError(DWORD status) {
    if ((status & CERT_TRUST_IS_REVOKED) != 0) {
        return static_cast<DWORD>(CRYPT_E_REVOKED);
    }
    if ((status & (CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_UNTRUSTED_ROOT)) != 0) {
        return static_cast<DWORD>(CERT_E_UNTRUSTEDROOT);
    }
    if ((status & CERT_TRUST_IS_NOT_TIME_VALID) != 0) {
        return static_cast<DWORD>(CERT_E_EXPIRED);
    }
    return static_cast<DWORD>(CERT_E_CHAINING);
}

} // namespace

bool CertificateFunctionsLoaded() {
    return Crypt().Complete();
}

DWORD CertificateRefusal(PCCERT_CONTEXT certificate, const std::wstring& host) {
    PCCERT_CHAIN_CONTEXT chain = ChainOf(certificate);
    if (chain == nullptr) {
        return GetLastError() != 0 ? GetLastError() : static_cast<DWORD>(CERT_E_CHAINING);
    }
    // Every trust error counts but not knowing the revocation state. Wine's policy check lets
    // a chain that stops short of a root through, so the chain's own status is read as well.
    constexpr DWORD revocationUnknown =
        CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
    const DWORD status = chain->TrustStatus.dwErrorStatus & ~revocationUnknown;
    DWORD refusal = PolicyError(chain, host);
    if (refusal == 0 && status != 0) {
        refusal = ChainError(status);
    }
    Crypt().FreeChain(chain);
    return refusal;
}

void FreeCertificate(PCCERT_CONTEXT certificate) {
    Crypt().FreeCertificate(certificate);
}
