#pragma once

#include <string>

#include "http/http_error.h"
#include "platform/system_cause.h"

// Where a run stopped.
enum class RunStep { None, Check, List, Signature, Entry, Install, PutBack };

// What kind of failure stopped it, whatever system it ran on.
enum class FailureClass {
    None,
    Dns,       // the name did not resolve
    Connect,   // refused, reset or closed
    Tls,       // the handshake or the certificate
    Timeout,   // silence, or too slow
    Cut,       // a body ended early, or was not the one asked for
    Http,      // an unsuccessful status
    Protocol,  // a reply that breaks HTTP's rules, or a redirect that may not be followed
    Proxy,     // the proxy refused
    Url,       // a URL that cannot be asked
    WebPage,   // a web page where the list was asked
    Empty,     // a list that names no file
    Memory,    // more than memory holds
    Disk,      // no space, or an I/O error
    Access,    // refused by the system: rights, a file in use
    Signature, // not signed by the publisher
    Older,     // older than the release installed, or the same time with other bytes
    Expired,   // the publisher's signature on the release has expired
    Name,      // a signed release names a file this run would refuse to write
    Damaged,   // Corvane's own record in the working folder could not be read
    Other,     // anything else that stopped the run
};

// The one value a run ends with: the step it reached, the entry it was at, the class of the
// failure and the system's own code and text for it. Step None: nothing failed.
struct RunFailure {
    RunStep Step = RunStep::None;
    std::string Entry;
    FailureClass Class = FailureClass::None;
    SystemCause Cause;

    [[nodiscard]] bool Failed() const { return Step != RunStep::None; }
};

[[nodiscard]] FailureClass ClassOf(const HttpError& error);
// A file the system would not take: a disk's failure or a refusal of access.
[[nodiscard]] FailureClass ClassOfWrite(const SystemCause& cause);
[[nodiscard]] RunFailure RequestFailure(RunStep step, std::string entry, const HttpError& error);

[[nodiscard]] const char* to_string(RunStep step);
[[nodiscard]] const char* to_string(FailureClass kind);
