// TLS through Schannel (SSPI). The handshake is a loop around InitializeSecurityContextW;
// the certificate is checked by hand (manual validation), so that no check can be skipped.
#define SECURITY_WIN32
#include "platform/tls_transport.h"

#include <winsock2.h>

#include <windows.h>

#include <schannel.h>
#include <security.h>
#include <sspi.h>
#include <wincrypt.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/windows/certificate_check.h"
#include "platform/windows/sspi.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_cause.h"

namespace {

using Clock = std::chrono::steady_clock;

// Encrypted bytes are read in pieces of this size; a record is at most about 16 KiB.
constexpr std::size_t ReadPiece = 16 * 1024 + 512;

// What the handshake asks of the context: a stream, with sequence and replay detection, and
// the certificate left for this code to check.
constexpr ULONG HandshakeFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                 ISC_REQ_CONFIDENTIALITY | ISC_REQ_EXTENDED_ERROR |
                                 ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                                 ISC_REQ_MANUAL_CRED_VALIDATION;

int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

class SchannelTransport final : public Transport {
public:
    SchannelTransport(std::unique_ptr<Transport> tcp, std::wstring host)
        : Tcp(std::move(tcp)), Host(std::move(host)) {}
    ~SchannelTransport() override;
    SchannelTransport(const SchannelTransport&) = delete;
    SchannelTransport& operator=(const SchannelTransport&) = delete;

    // Credentials, the handshake and the certificate check, all within timeoutMs.
    [[nodiscard]] TransportError Start(int timeoutMs);

    TransportError Send(std::string_view data, int timeoutMs) override;
    ReceiveResult Receive(char* buffer, std::size_t size, int timeoutMs) override;
    bool ClosedWhileIdle() override;

private:
    [[nodiscard]] bool AcquireCredentials();
    // Step 1: the first token (ClientHello), made without input.
    [[nodiscard]] TransportError SendHello(int timeoutMs);
    // Step 2: feeds the server's tokens in until the context is complete; bytes after the
    // handshake stay in Incoming.
    [[nodiscard]] TransportError ContinueHandshake(Clock::time_point deadline);
    // Step 3: the chain to a trusted root, then the SSL policy with the host name.
    // The certificate check's refusal; TransportError::None when it is trusted.
    [[nodiscard]] TransportError CheckCertificate();
    // The server's certificate as bytes, empty when there is none.
    [[nodiscard]] std::vector<unsigned char> ServerCertificate();
    [[nodiscard]] TransportError SendToken(const SecBuffer& token, int timeoutMs);
    // Appends what the socket has to Incoming; 0 bytes with no error: the server closed.
    [[nodiscard]] ReceiveResult ReadMore(int timeoutMs);
    // Decrypts the records in Incoming into Plain.
    [[nodiscard]] TransportError Decrypt(bool& needMore, int timeoutMs);
    void SendCloseNotify();

    std::unique_ptr<Transport> Tcp;
    std::wstring Host;
    CredHandle Credentials{};
    bool HaveCredentials = false;
    CtxtHandle Context{};
    bool HaveContext = false;
    SecPkgContext_StreamSizes Sizes{};
    std::vector<char> Incoming;         // received, not yet decrypted
    std::vector<unsigned char> Checked; // the certificate the handshake checked
    std::vector<char> Plain;            // decrypted, not yet handed out
    std::size_t PlainAt = 0;
    bool PeerClosed = false; // close_notify seen
};

SchannelTransport::~SchannelTransport() {
    if (HaveContext) {
        SendCloseNotify();
        Sspi()->DeleteSecurityContext(&Context);
    }
    if (HaveCredentials) {
        Sspi()->FreeCredentialsHandle(&Credentials);
    }
}

bool SchannelTransport::AcquireCredentials() {
    // TLS 1.2 and newer only: Schannel (and Wine's) would otherwise also offer 1.0 and 1.1.
    for (const DWORD protocols :
         {DWORD{SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT}, DWORD{SP_PROT_TLS1_2_CLIENT}}) {
        SCHANNEL_CRED settings{};
        settings.dwVersion = SCHANNEL_CRED_VERSION;
        settings.grbitEnabledProtocols = protocols;
        settings.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
        TimeStamp expiry{};
        if (Sspi()->AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W),
                                              SECPKG_CRED_OUTBOUND, nullptr, &settings, nullptr,
                                              nullptr, &Credentials, &expiry) == SEC_E_OK) {
            HaveCredentials = true;
            return true;
        }
    }
    return false;
}

TransportError SchannelTransport::Start(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (Sspi() == nullptr || !CertificateFunctionsLoaded() || !AcquireCredentials()) {
        return TransportError::TlsFailed;
    }
    if (const TransportError error = SendHello(timeoutMs); error != TransportError::None) {
        return error;
    }
    if (const TransportError error = ContinueHandshake(deadline); error != TransportError::None) {
        return error;
    }
    if (const TransportError refused = CheckCertificate(); refused != TransportError::None) {
        return refused;
    }
    if (const SECURITY_STATUS status =
            Sspi()->QueryContextAttributesW(&Context, SECPKG_ATTR_STREAM_SIZES, &Sizes);
        status != SEC_E_OK) {
        return {TransportError::TlsFailed, WindowsCause(static_cast<std::uint32_t>(status))};
    }
    Checked = ServerCertificate();
    return Checked.empty() ? TransportError::TlsFailed : TransportError::None;
}

TransportError SchannelTransport::SendToken(const SecBuffer& token, int timeoutMs) {
    if (token.pvBuffer == nullptr) {
        return TransportError::None;
    }
    const TransportError error =
        token.cbBuffer > 0
            ? Tcp->Send({static_cast<const char*>(token.pvBuffer), token.cbBuffer}, timeoutMs)
            : TransportError::None;
    Sspi()->FreeContextBuffer(token.pvBuffer);
    return error == TransportError::None ? error
                                         : TransportError{TransportError::TlsFailed, error.Cause};
}

TransportError SchannelTransport::SendHello(int timeoutMs) {
    SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
    ULONG attributes = 0;
    const SECURITY_STATUS status =
        Sspi()->InitializeSecurityContextW(&Credentials, nullptr, Host.data(), HandshakeFlags, 0, 0,
                                           nullptr, 0, &Context, &outDesc, &attributes, nullptr);
    if (status != SEC_I_CONTINUE_NEEDED) {
        if (out.pvBuffer != nullptr) {
            Sspi()->FreeContextBuffer(out.pvBuffer);
        }
        return {TransportError::TlsFailed, WindowsCause(static_cast<std::uint32_t>(status))};
    }
    HaveContext = true;
    return SendToken(out, timeoutMs);
}

ReceiveResult SchannelTransport::ReadMore(int timeoutMs) {
    const std::size_t had = Incoming.size();
    Incoming.resize(had + ReadPiece);
    const ReceiveResult got = Tcp->Receive(Incoming.data() + had, ReadPiece, timeoutMs);
    Incoming.resize(had + got.Bytes);
    return got;
}

TransportError SchannelTransport::ContinueHandshake(Clock::time_point deadline) {
    bool needData = Incoming.empty();
    while (true) {
        if (needData) {
            const ReceiveResult got = ReadMore(RemainingMs(deadline));
            if (got.Error == TransportError::ReadTimeout) {
                return TransportError::ConnectTimeout;
            }
            if (got.Error != TransportError::None || got.Bytes == 0) {
                return {TransportError::TlsFailed, got.Error.Cause};
            }
        }
        SecBuffer in[2] = {
            {static_cast<unsigned long>(Incoming.size()), SECBUFFER_TOKEN, Incoming.data()},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
        SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
        SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
        ULONG attributes = 0;
        const SECURITY_STATUS status = Sspi()->InitializeSecurityContextW(
            &Credentials, &Context, Host.data(), HandshakeFlags, 0, 0, &inDesc, 0, nullptr,
            &outDesc, &attributes, nullptr);
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            needData = true; // the server's record is not all here yet
            continue;
        }
        // A token goes out even with some failures: it is the alert that tells the server.
        if (const TransportError error = SendToken(out, RemainingMs(deadline));
            error != TransportError::None || FAILED(status)) {
            return {TransportError::TlsFailed,
                    FAILED(status) ? WindowsCause(static_cast<std::uint32_t>(status))
                                   : error.Cause};
        }
        if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0) {
            Incoming.erase(Incoming.begin(), Incoming.end() - in[1].cbBuffer);
        } else {
            Incoming.clear();
        }
        if (status == SEC_E_OK) {
            return TransportError::None;
        }
        if (status != SEC_I_CONTINUE_NEEDED) {
            // client credentials asked for, or the like
            return {TransportError::TlsFailed, WindowsCause(static_cast<std::uint32_t>(status))};
        }
        needData = Incoming.empty();
    }
}

std::vector<unsigned char> SchannelTransport::ServerCertificate() {
    PCCERT_CONTEXT certificate = nullptr;
    if (Sspi()->QueryContextAttributesW(&Context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate) !=
            SEC_E_OK ||
        certificate == nullptr) {
        return {};
    }
    std::vector<unsigned char> bytes(certificate->pbCertEncoded,
                                     certificate->pbCertEncoded + certificate->cbCertEncoded);
    FreeCertificate(certificate);
    return bytes;
}

TransportError SchannelTransport::CheckCertificate() {
    PCCERT_CONTEXT certificate = nullptr;
    if (const SECURITY_STATUS status = Sspi()->QueryContextAttributesW(
            &Context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate);
        status != SEC_E_OK || certificate == nullptr) {
        return {TransportError::TlsFailed, WindowsCause(static_cast<std::uint32_t>(status))};
    }
    const DWORD refusal = CertificateRefusal(certificate, Host);
    FreeCertificate(certificate);
    if (refusal != 0) {
        return {TransportError::TlsFailed, WindowsCause(refusal)};
    }
    return TransportError::None;
}

TransportError SchannelTransport::Send(std::string_view data, int timeoutMs) {
    while (!data.empty()) {
        const std::size_t size = std::min<std::size_t>(data.size(), Sizes.cbMaximumMessage);
        std::vector<char> record(Sizes.cbHeader + size + Sizes.cbTrailer);
        std::memcpy(record.data() + Sizes.cbHeader, data.data(), size);
        SecBuffer parts[4] = {
            {Sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
            {static_cast<unsigned long>(size), SECBUFFER_DATA, record.data() + Sizes.cbHeader},
            {Sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + Sizes.cbHeader + size},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, parts};
        if (Sspi()->EncryptMessage(&Context, 0, &desc, 0) != SEC_E_OK) {
            return TransportError::SendFailed;
        }
        const std::size_t total = parts[0].cbBuffer + parts[1].cbBuffer + parts[2].cbBuffer;
        if (Tcp->Send({record.data(), total}, timeoutMs) != TransportError::None) {
            return TransportError::SendFailed;
        }
        data.remove_prefix(size);
    }
    return TransportError::None;
}

TransportError SchannelTransport::Decrypt(bool& needMore, int timeoutMs) {
    needMore = false;
    SecBuffer parts[4] = {
        {static_cast<unsigned long>(Incoming.size()), SECBUFFER_DATA, Incoming.data()},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, parts};
    const SECURITY_STATUS status = Sspi()->DecryptMessage(&Context, &desc, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
        needMore = true;
        return TransportError::None;
    }
    if (status == SEC_I_CONTEXT_EXPIRED) {
        PeerClosed = true; // the server's close_notify: a proper end of the stream
        Incoming.clear();
        return TransportError::None;
    }
    if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) {
        return TransportError::ReceiveFailed;
    }
    // Both point into Incoming, which the decryption reused: copy them out first.
    std::vector<char> extra;
    for (const SecBuffer& part : parts) {
        const char* bytes = static_cast<const char*>(part.pvBuffer);
        if (part.BufferType == SECBUFFER_DATA && part.cbBuffer > 0) {
            Plain.assign(bytes, bytes + part.cbBuffer);
            PlainAt = 0;
        } else if (part.BufferType == SECBUFFER_EXTRA && part.cbBuffer > 0) {
            extra.assign(bytes, bytes + part.cbBuffer);
        }
    }
    Incoming = std::move(extra);
    if (status == SEC_I_RENEGOTIATE) {
        // Handshake messages after the handshake (TLS 1.3 tickets, key updates, a TLS 1.2
        // renegotiation): the server must still be the one that was checked.
        return ContinueHandshake(Clock::now() + std::chrono::milliseconds(timeoutMs)) ==
                           TransportError::None &&
                       ServerCertificate() == Checked
                   ? TransportError::None
                   : TransportError::ReceiveFailed;
    }
    return TransportError::None;
}

ReceiveResult SchannelTransport::Receive(char* buffer, std::size_t size, int timeoutMs) {
    // One bound for the call: a record dripped a byte at a time must not stretch it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (PlainAt < Plain.size()) {
            const std::size_t count = std::min(size, Plain.size() - PlainAt);
            std::memcpy(buffer, Plain.data() + PlainAt, count);
            PlainAt += count;
            return {count, TransportError::None};
        }
        if (PeerClosed) {
            return {0, TransportError::None};
        }
        bool needMore = Incoming.empty();
        if (!needMore) {
            if (const TransportError error = Decrypt(needMore, RemainingMs(deadline));
                error != TransportError::None) {
                return {0, error};
            }
        }
        if (needMore) {
            const ReceiveResult got = ReadMore(RemainingMs(deadline));
            if (got.Error != TransportError::None) {
                return {0, got.Error};
            }
            if (got.Bytes == 0) {
                // Closed without close_notify: whoever cut it, the stream did not end properly.
                return {0, TransportError::CutShort};
            }
        }
    }
}

bool SchannelTransport::ClosedWhileIdle() {
    // Anything arriving unasked on an idle TLS connection (a close alert, a ticket) makes it
    // unsafe to reuse without reading it first; a fresh connection is the plain answer.
    return PeerClosed || PlainAt < Plain.size() || !Incoming.empty() || Tcp->ClosedWhileIdle();
}

void SchannelTransport::SendCloseNotify() {
    DWORD kind = SCHANNEL_SHUTDOWN;
    SecBuffer control{sizeof kind, SECBUFFER_TOKEN, &kind};
    SecBufferDesc controlDesc{SECBUFFER_VERSION, 1, &control};
    if (Sspi()->ApplyControlToken(&Context, &controlDesc) != SEC_E_OK) {
        return;
    }
    SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
    ULONG attributes = 0;
    Sspi()->InitializeSecurityContextW(&Credentials, &Context, Host.data(), HandshakeFlags, 0, 0,
                                       nullptr, 0, nullptr, &outDesc, &attributes, nullptr);
    (void)SendToken(out, 0); // best effort: the connection is being dropped anyway
}

} // namespace

std::unique_ptr<Transport> StartTls(std::unique_ptr<Transport> tcp, const std::string& host,
                                    int timeoutMs, TransportError& error) {
    std::string name = host;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    auto tls = std::make_unique<SchannelTransport>(std::move(tcp), WideFromSystem(name));
    error = tls->Start(timeoutMs);
    if (error != TransportError::None) {
        return nullptr;
    }
    return tls;
}
