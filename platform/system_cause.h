#pragma once

#include <cstdint>
#include <string>
#include <utility>

// Which of the system's code spaces a failure's code comes from.
enum class CauseSource {
    None,
    Errno,      // POSIX errno
    Resolver,   // getaddrinfo's own codes (EAI_*)
    Windows,    // GetLastError, WSAGetLastError, HRESULT and SECURITY_STATUS values
    TlsVerify,  // the TLS library's certificate verify result
    TlsLibrary, // the TLS library's own error queue
    Http,       // an HTTP status
};

// The system's own account of why something failed: its code and its text, kept as they
// came so that whoever reads the run's outcome can look them up.
struct SystemCause {
    CauseSource Source = CauseSource::None;
    std::int64_t Code = 0;
    std::string Text;

    [[nodiscard]] bool Known() const { return Source != CauseSource::None; }
};

// A failure of some kind (an enum whose first value is "none"), with the system's own account
// of it when there is one. Two failures are the same failure when their kinds are.
template <typename KindType> struct CausedFailure {
    KindType Kind{};
    SystemCause Cause;

    CausedFailure(KindType kind = KindType{}, SystemCause cause = {}) // NOLINT: a kind is one
        : Kind(kind), Cause(std::move(cause)) {}
    friend bool operator==(const CausedFailure& a, const CausedFailure& b) {
        return a.Kind == b.Kind;
    }
};

// The calling thread's last system error (errno; GetLastError on Windows), with its text.
[[nodiscard]] SystemCause LastSystemCause();
// errno's code with its text (strerror), on every system.
[[nodiscard]] SystemCause ErrnoCause(int code);

[[nodiscard]] inline const char* to_string(CauseSource source) {
    switch (source) {
    case CauseSource::None:
        return "none";
    case CauseSource::Errno:
        return "errno";
    case CauseSource::Resolver:
        return "resolver";
    case CauseSource::Windows:
        return "windows";
    case CauseSource::TlsVerify:
        return "tls-verify";
    case CauseSource::TlsLibrary:
        return "tls";
    case CauseSource::Http:
        return "http";
    }
    return "none";
}
