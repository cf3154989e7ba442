#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/transport.h"

// Why a request failed: the class of the failure. The log names none of it (each step logs its
// one catalogue message); the run's outcome keeps it.
enum class HttpErrorKind {
    None,
    BadUrl,            // no "://", empty host, bad port, control bytes in the URL
    UnsupportedScheme, // anything but http (and https when TLS is built in)
    ResolveFailed,
    ConnectFailed,
    ConnectTimeout,
    SendFailed,
    ReceiveFailed,
    ReadTimeout,
    ClosedBeforeStatus,
    HeadLineTooLong,
    BadChunk,
    BodyCutShort,
    HttpStatus, // the final reply was neither a success nor a followed redirect
    TooManyRedirects,
    InsecureRedirect, // https -> http
    TlsFailed,
    OutOfMemory,
    BodyRefused,  // the body's receiver refused it (longer than a body kept in memory may be)
    HeadTooLarge, // the reply head (or a trailer) ran past MaxHeadSize
    TooManyInterimReplies, // more than MaxInterimReplies 1xx replies before the real one
    UnsupportedCoding,     // a Transfer-Encoding other than chunked
    TooSlow,               // less than the low-speed minimum arrived within the idle limit
    ProxyRefused,          // the proxy answered 407, or refused the CONNECT tunnel
    RangeNotServed,        // a ranged request was answered with anything but 206
    BadRangeReply,         // a 206 reply whose parts do not hold the ranges asked for
    WrongResumeRange,      // a resumed body's reply was not the rest of the version held
    UnaskedPartial,        // a 206 to a request that asked for no range
};

// A failed request's class, with the system's code and text behind it when there is one (the
// socket's errno, the resolver's code, the certificate's verify result, the HTTP status).
struct HttpError : CausedFailure<HttpErrorKind> {
    using enum HttpErrorKind;
    using CausedFailure::CausedFailure;
};

[[nodiscard]] const char* to_string(HttpErrorKind error);
[[nodiscard]] inline const char* to_string(const HttpError& error) {
    return to_string(error.Kind);
}

// The same cause in the client's terms.
[[nodiscard]] HttpError ToHttpError(const TransportError& error);

// The outcome of one TraceURL or GetURL call.
struct [[nodiscard]] HttpResult {
    HttpError Error = HttpError::None;
    int Status = 0; // status of the last reply read, 0 when none arrived
    std::string Body;
    // A failed reply's Retry-After, when it gives seconds.
    std::optional<std::uint64_t> RetryAfterSeconds;
    // A success's strong validator (StrongValidatorOf; empty without one), kept when its body
    // was then cut: what a resume asks If-Range with.
    std::string Validator;
    // The whole body's length as a success gave it (CompleteLengthOf), kept as Validator is.
    std::optional<std::uint64_t> Complete;
    // A success's Content-Type, when it gave one.
    std::optional<std::string> ContentType;
    // A ranged reply's one part ran on past the asked ranges and its rest was left unread: what
    // the server had sent of that rest was paid for nothing.
    bool PartLeftUnread = false;

    [[nodiscard]] bool Ok() const { return Error == HttpError::None; }
};
