/*
 * Gives each failure kind a short fixed text and turns a transport failure into the HTTP client's
 * own error type. ToHttpError passes the kind through KindOf and takes the cause along unchanged,
 * so the system's code and text behind a failure survive the step from one layer to the next.
 * Nothing here keeps state, and the texts are string literals, so a caller may hold the pointer
 * for as long as it likes.
 */
#include "http/http_error.h"

// The switch has no default, so a compiler that warns about unhandled enumerators points at a kind
// added to HttpErrorKind without a text here.
const char* to_string(HttpErrorKind error) {
    switch (error) {
    case HttpError::None:
        return "none";
    case HttpError::BadUrl:
        return "bad URL";
    case HttpError::UnsupportedScheme:
        return "unsupported scheme";
    case HttpError::ResolveFailed:
        return "host name not resolved";
    case HttpError::ConnectFailed:
        return "connect failed";
    case HttpError::ConnectTimeout:
        return "connect timed out";
    case HttpError::SendFailed:
        return "send failed";
    case HttpError::ReceiveFailed:
        return "receive failed";
    case HttpError::ReadTimeout:
        return "read timed out";
    case HttpError::ClosedBeforeStatus:
        return "closed before a status line";
    case HttpError::HeadLineTooLong:
        return "reply head line too long";
    case HttpError::BadChunk:
        return "bad chunk framing";
    case HttpError::BodyCutShort:
        return "body cut short";
    case HttpError::HttpStatus:
        return "unsuccessful status";
    case HttpError::TooManyRedirects:
        return "too many redirects";
    case HttpError::InsecureRedirect:
        return "redirect from https to http";
    case HttpError::TlsFailed:
        return "TLS failed";
    case HttpError::OutOfMemory:
        return "out of memory";
    case HttpError::BodyRefused:
        return "body refused";
    case HttpError::HeadTooLarge:
        return "reply head too large";
    case HttpError::TooManyInterimReplies:
        return "too many interim replies";
    case HttpError::UnsupportedCoding:
        return "unsupported transfer coding";
    case HttpError::TooSlow:
        return "transfer too slow";
    case HttpError::ProxyRefused:
        return "refused by the proxy";
    case HttpError::RangeNotServed:
        return "ranges not served";
    case HttpError::BadRangeReply:
        return "ranges not in the reply";
    case HttpError::WrongResumeRange:
        return "not the rest of the body held";
    case HttpError::UnaskedPartial:
        return "a part where the whole body was asked";
    }
    // Reached only by a value that is none of the enumerators, such as an integer cast to the
    // type; the result is therefore never null.
    return "unknown";
}

namespace {

HttpErrorKind KindOf(TransportErrorKind error) {
    switch (error) {
    case TransportErrorKind::None:
        return HttpError::None;
    case TransportErrorKind::ResolveFailed:
        return HttpError::ResolveFailed;
    case TransportErrorKind::ConnectFailed:
        return HttpError::ConnectFailed;
    case TransportErrorKind::ConnectTimeout:
        return HttpError::ConnectTimeout;
    case TransportErrorKind::TlsFailed:
        return HttpError::TlsFailed;
    case TransportErrorKind::SendFailed:
        return HttpError::SendFailed;
    case TransportErrorKind::ReceiveFailed:
        return HttpError::ReceiveFailed;
    case TransportErrorKind::ReadTimeout:
        return HttpError::ReadTimeout;
    // The one kind whose name differs between the two layers.
    case TransportErrorKind::CutShort:
        return HttpError::BodyCutShort;
    }
    // A value outside the enumeration still comes out as a failure, never as None, which callers
    // read as success.
    return HttpError::ReceiveFailed;
}

} // namespace

HttpError ToHttpError(const TransportError& error) {
    return {KindOf(error.Kind), error.Cause};
}
