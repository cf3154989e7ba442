/*
 * Narrows the many ways a request or a write can fail to a few classes, and gives run steps and
 * classes their short words. An HTTP error is sorted by its kind alone, a failed write by the
 * system code behind it. RequestFailure joins the step, the entry and the class into the one value
 * a run ends with, and carries the system cause along unchanged. Nothing here keeps state, so the
 * functions can be called in any order.
 */
#include "download/run_failure.h"

#include <cerrno>
#include <utility>

// The switch has no default, so a compiler that checks enum switches can point out a newly added
// kind that has no class yet.
FailureClass ClassOf(const HttpError& error) {
    switch (error.Kind) {
    case HttpError::None:
        return FailureClass::None;
    case HttpError::ResolveFailed:
        return FailureClass::Dns;
    case HttpError::ConnectFailed:
    case HttpError::SendFailed:
    case HttpError::ClosedBeforeStatus:
        return FailureClass::Connect;
    case HttpError::TlsFailed:
        return FailureClass::Tls;
    case HttpError::ConnectTimeout:
    case HttpError::ReadTimeout:
    case HttpError::TooSlow:
        return FailureClass::Timeout;
    // The client fails a receive only once the reply has begun (a connection that ends before
    // its first byte is ClosedBeforeStatus): a reset then cuts the reply.
    case HttpError::ReceiveFailed:
    case HttpError::BodyCutShort:
    case HttpError::WrongResumeRange:
    case HttpError::UnaskedPartial:
        return FailureClass::Cut;
    case HttpError::HttpStatus:
        return FailureClass::Http;
    case HttpError::HeadLineTooLong:
    case HttpError::BadChunk:
    case HttpError::TooManyRedirects:
    case HttpError::InsecureRedirect:
    case HttpError::HeadTooLarge:
    case HttpError::TooManyInterimReplies:
    case HttpError::UnsupportedCoding:
    case HttpError::RangeNotServed:
    case HttpError::BadRangeReply:
        return FailureClass::Protocol;
    case HttpError::ProxyRefused:
        return FailureClass::Proxy;
    case HttpError::BadUrl:
    case HttpError::UnsupportedScheme:
        return FailureClass::Url;
    case HttpError::OutOfMemory:
    case HttpError::BodyRefused:
        return FailureClass::Memory;
    }
    // Reached only by a value outside the cases above: it still counts as a failure, never as
    // None.
    return FailureClass::Protocol;
}

// Source is looked at before Code because the two systems number their errors differently: 5 from
// Windows is a refusal and gives Access, while 5 as an errno on Linux is EIO and gives Disk.
FailureClass ClassOfWrite(const SystemCause& cause) {
    if (cause.Source == CauseSource::Errno) {
        switch (cause.Code) {
        case EPERM:
        case EACCES:
        case EBUSY:
        case ETXTBSY:
        case EROFS:
            return FailureClass::Access;
        default:
            // A full disk (ENOSPC) lands here, as does every code not listed above.
            return FailureClass::Disk;
        }
    }
    if (cause.Source == CauseSource::Windows) {
        switch (cause.Code) {
        case 5:  // ERROR_ACCESS_DENIED
        case 19: // ERROR_WRITE_PROTECT
        case 32: // ERROR_SHARING_VIOLATION
        case 33: // ERROR_LOCK_VIOLATION
            return FailureClass::Access;
        default:
            return FailureClass::Disk;
        }
    }
    // With neither source there is no code to go by, and the write is put down to the disk.
    return FailureClass::Disk;
}

// The step must not be None: Failed() looks at the step alone, so the result would read as success
// whatever its class.
RunFailure RequestFailure(RunStep step, std::string entry, const HttpError& error) {
    return {step, std::move(entry), ClassOf(error), error.Cause};
}

const char* to_string(RunStep step) {
    switch (step) {
    case RunStep::None:
        return "";
    case RunStep::Check:
        return "check";
    case RunStep::List:
        return "list";
    case RunStep::Signature:
        return "signature";
    case RunStep::Entry:
        return "entry";
    case RunStep::Install:
        return "install";
    case RunStep::PutBack:
        return "put-back";
    }
    return "";
}

// The words are not unique across the two overloads: "signature" is both a step and a class.
const char* to_string(FailureClass kind) {
    switch (kind) {
    case FailureClass::None:
        return "";
    case FailureClass::Dns:
        return "dns";
    case FailureClass::Connect:
        return "connect";
    case FailureClass::Tls:
        return "tls";
    case FailureClass::Timeout:
        return "timeout";
    case FailureClass::Cut:
        return "cut";
    case FailureClass::Http:
        return "http";
    case FailureClass::Protocol:
        return "protocol";
    case FailureClass::Proxy:
        return "proxy";
    case FailureClass::Url:
        return "url";
    case FailureClass::WebPage:
        return "web-page";
    case FailureClass::Empty:
        return "empty";
    case FailureClass::Memory:
        return "memory";
    case FailureClass::Disk:
        return "disk";
    case FailureClass::Access:
        return "access";
    case FailureClass::Signature:
        return "signature";
    case FailureClass::Older:
        return "older";
    case FailureClass::Expired:
        return "expired";
    case FailureClass::Name:
        return "name";
    case FailureClass::Damaged:
        return "damaged";
    case FailureClass::Other:
        return "other";
    }
    return "";
}
