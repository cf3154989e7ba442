// The proxy logon through SSPI: Negotiate (Kerberos, else NTLM) or NTLM, with the credentials
// of the logged-on user. No identity is passed, so no password is ever held by this program.
#include "platform/proxy_logon.h"

#include "platform/windows/sspi.h"
#include "platform/windows/wide_text.h"

namespace {

// One object serves one logon exchange: Answer runs once per round, and the context made in the
// first round is fed the proxy's challenge in the next. Copying is off because two copies would
// free the same handles.
class SspiLogon final : public ProxyLogon {
public:
    SspiLogon(const std::string& scheme, const std::string& proxyHost)
        : Package(WideFromSystem(scheme)), Target(L"HTTP/" + WideFromSystem(proxyHost)) {}
    ~SspiLogon() override;
    SspiLogon(const SspiLogon&) = delete;
    SspiLogon& operator=(const SspiLogon&) = delete;

    [[nodiscard]] bool AcquireCredentials();
    std::optional<std::string> Answer(std::string_view challenge) override;

private:
    std::wstring Package;
    std::wstring Target; // the proxy's service name, for Kerberos
    // The two handles mean something only while their Have flags are true; the destructor goes by
    // the flags, not by the handle values.
    CredHandle Credentials{};
    CtxtHandle Context{};
    bool HaveCredentials = false;
    bool HaveContext = false;
    bool Finished = false; // the last token was given; a further challenge is a refusal
};

SspiLogon::~SspiLogon() {
    // The context goes before the credentials it was made from. A set flag implies that a call
    // through the table succeeded, so Sspi() is not null here.
    if (HaveContext) {
        Sspi()->DeleteSecurityContext(&Context);
    }
    if (HaveCredentials) {
        Sspi()->FreeCredentialsHandle(&Credentials);
    }
}

bool SspiLogon::AcquireCredentials() {
    TimeStamp expiry{};
    HaveCredentials = Sspi()->AcquireCredentialsHandleW(
                          nullptr, Package.data(), SECPKG_CRED_OUTBOUND, nullptr, nullptr, nullptr,
                          nullptr, &Credentials, &expiry) == SEC_E_OK;
    return HaveCredentials;
}

std::optional<std::string> SspiLogon::Answer(std::string_view challenge) {
    // An empty challenge on a second call gives false != true and is turned away before it reaches
    // SSPI.
    const bool firstCall = !HaveContext;
    if (Finished || firstCall != challenge.empty()) {
        return std::nullopt; // the first call comes without a challenge, every later one with
    }
    SecBuffer in{static_cast<unsigned long>(challenge.size()), SECBUFFER_TOKEN,
                 const_cast<char*>(challenge.data())};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &in};
    SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
    ULONG attributes = 0;
    TimeStamp expiry{};
    // In the first round the old context and the input are null and Context receives the new
    // handle; later rounds pass Context as both old and new.
    SECURITY_STATUS status = Sspi()->InitializeSecurityContextW(
        &Credentials, HaveContext ? &Context : nullptr, Target.data(), ISC_REQ_ALLOCATE_MEMORY, 0,
        SECURITY_NATIVE_DREP, HaveContext ? &inDesc : nullptr, 0, &Context, &outDesc, &attributes,
        &expiry);
    if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED || status == SEC_I_COMPLETE_NEEDED ||
        status == SEC_I_COMPLETE_AND_CONTINUE) {
        // Set before CompleteAuthToken runs, so that the destructor deletes the context even when
        // that call fails.
        HaveContext = true;
    }
    if ((status == SEC_I_COMPLETE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE) &&
        Sspi()->CompleteAuthToken(&Context, &outDesc) != SEC_E_OK) {
        // Marks the failed completion: the token below is dropped, but its buffer is still freed.
        status = SEC_E_INTERNAL_ERROR;
    }
    std::optional<std::string> token;
    if (out.pvBuffer != nullptr) {
        if (HaveContext && status != SEC_E_INTERNAL_ERROR && out.cbBuffer > 0) {
            token.emplace(static_cast<const char*>(out.pvBuffer), out.cbBuffer);
        }
        Sspi()->FreeContextBuffer(out.pvBuffer);
    }
    Finished = status == SEC_E_OK || status == SEC_I_COMPLETE_NEEDED;
    return token;
}

} // namespace

std::unique_ptr<ProxyLogon> StartProxyLogon(const std::string& scheme,
                                            const std::string& proxyHost) {
    // The comparison is exact, so "ntlm" is turned down. The null check also covers the later
    // unchecked uses of Sspi().
    if (Sspi() == nullptr || (scheme != "Negotiate" && scheme != "NTLM")) {
        return nullptr;
    }
    auto logon = std::make_unique<SspiLogon>(scheme, proxyHost);
    if (!logon->AcquireCredentials()) {
        return nullptr;
    }
    return logon;
}
