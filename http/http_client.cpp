#include "http/http_client.h"

#include <algorithm>

#include "encoding/decimal.h"
#include "http/open_transport.h"
#include "http/validator.h"

namespace {

constexpr const char* AcceptValue = "text/html, */*";
// Asks for the body without compression, so that the byte positions in ranges and resumes are
// those of the file itself.
constexpr const char* AcceptEncodingValue = "identity";
constexpr const char* UserAgentValue = "Mozilla/3.0 (compatible; Indy Library)";

// A non-empty Location makes a reply of any status a redirect, a 201 for instance. Without one,
// the 3xx statuses count except 304, which answers a conditional request.
bool IsRedirect(const ReplyHead& head) {
    const auto location = head.Header("Location");
    return (head.Status >= 300 && head.Status <= 399 && head.Status != 304) ||
           (location && !location->empty());
}

// A final reply that is no success: its status is the cause.
HttpError StatusFailure(const ReplyHead& head) {
    return {HttpError::HttpStatus, {CauseSource::Http, head.Status, head.Reason}};
}

// Replies that never carry a body, whatever their head says.
bool HasNoBody(int status) {
    return (status >= 100 && status <= 199) || status == 204 || status == 304;
}

} // namespace

THttpClient::THttpClient() = default;
THttpClient::~THttpClient() = default;

// Only the status of a successful TRACE is returned; DropsBody has its body read and thrown away.
HttpResult THttpClient::TraceURL(const std::string& url) {
    Ask ask;
    ask.Method = "TRACE";
    ask.DropsBody = true;
    return Request(ask, url);
}
HttpResult THttpClient::HeadURL(const std::string& url) {
    Ask ask;
    ask.Method = "HEAD";
    return Request(ask, url);
}
HttpResult THttpClient::GetURL(const std::string& url) {
    return Request(Ask{}, url);
}
// The sink receives the body of a successful reply only; the body of an error reply is not passed
// to it.
HttpResult THttpClient::GetURL(const std::string& url, BodySink& sink) {
    Ask ask;
    ask.Sink = &sink;
    return Request(ask, url);
}

HttpResult THttpClient::GetURLIfChanged(const std::string& url, BodySink& sink,
                                        const std::string& validator) {
    Ask ask;
    ask.Sink = &sink;
    ask.Unless = validator;
    return Request(ask, url);
}

HttpResult THttpClient::ResumeURL(const std::string& url, BodySink& sink, const ResumePoint& from) {
    Ask ask;
    ask.Sink = &sink;
    ask.Resuming = &from;
    // The range starts at the first byte not yet held and is open-ended: with 1000 bytes held, 0
    // to 999, it is "bytes=1000-".
    ask.RangeValue = "bytes=" + std::to_string(from.Held) + "-";
    return Request(ask, url);
}

HttpResult THttpClient::GetRanges(const std::string& url, const std::vector<ByteRange>& ranges,
                                  std::uint64_t complete, std::vector<std::string>& pieces,
                                  BodySink* whole, RangeStream* runOn) {
    bool leftUnread = false;
    const RangeAsk asked{ranges, complete, pieces, whole, runOn, &leftUnread};
    Ask ask;
    ask.Ranges = &asked;
    ask.RangeValue = RangeHeaderValue(ranges);
    HttpResult result = Request(ask, url);
    result.PartLeftUnread = leftUnread;
    return result;
}

std::string THttpClient::Ask::IfRange() const {
    return Resuming != nullptr ? Resuming->IfRange : std::string();
}

namespace {

// A part's bytes to a stream, with their offsets, from the first asked byte on.
class StreamedPart final : public BodySink {
public:
    StreamedPart(RangeStream& stream, std::uint64_t first, std::uint64_t skip)
        : Stream(stream), At(first), Skip(skip) {}
    bool Take(std::string_view piece) override {
        const std::uint64_t dropped = std::min<std::uint64_t>(piece.size(), Skip);
        Skip -= dropped;
        piece.remove_prefix(static_cast<std::size_t>(dropped));
        if (piece.empty()) {
            return true;
        }
        const std::uint64_t at = At;
        At += piece.size();
        Stopped = !Stream.TakeAt(at, piece);
        return !Stopped;
    }
    bool Stopped = false;

private:
    RangeStream& Stream;
    std::uint64_t At;
    std::uint64_t Skip;
};

} // namespace

HttpError THttpClient::TakeOnePart(const RangeAsk& asked, const ReplyHead& head,
                                   const ContentRange& part) {
    const std::optional<OnePartPlan> plan =
        PlanOnePart(asked.Ranges, asked.Complete, part, head.DeclaredLength());
    if (!plan) {
        return HttpError::BadRangeReply;
    }
    // The plan found the first asked range inside: the ascending rest are when the last is.
    if (asked.RunOn != nullptr && part.Span.Last > asked.Ranges.back().Last) {
        return StreamOnePart(asked, head, asked.Ranges.front().First - part.Span.First);
    }
    // Of a part that starts early, or runs on past the ranges (to the file's end, say), only
    // the asked bytes are kept, and nothing past the last held one is read.
    RangePickingSink picker(asked.Ranges, plan->Held, part.Span.First, asked.Pieces);
    const BodyOutcome outcome =
        ReadBody(*Link, head, Limits.ReadMs, &picker, ProgressOf(0, head.ContentLength()));
    if (const HttpError error = EndPart(asked, head, outcome, picker.Full());
        error != HttpError::None) {
        return error;
    }
    return picker.Full() ? HttpError::None : HttpError::BadRangeReply;
}

HttpError THttpClient::StreamOnePart(const RangeAsk& asked, const ReplyHead& head,
                                     std::uint64_t skip) {
    asked.Pieces.clear();
    StreamedPart streamed(*asked.RunOn, asked.Ranges.front().First, skip);
    const BodyOutcome outcome =
        ReadBody(*Link, head, Limits.ReadMs, &streamed, ProgressOf(0, head.ContentLength()));
    return EndPart(asked, head, outcome, streamed.Stopped);
}

HttpError THttpClient::EndPart(const RangeAsk& asked, const ReplyHead& head,
                               const BodyOutcome& outcome, bool wantedNoMore) {
    const bool leftUnread = outcome.Error == HttpError::BodyRefused && wantedNoMore;
    if (outcome.Error != HttpError::None && !leftUnread) {
        return outcome.Error;
    }
    if (leftUnread) {
        Link.reset(); // the rest of the part was left unread
        *asked.LeftUnread = true;
    } else {
        KeepConnectionIf(outcome, head);
    }
    return HttpError::None;
}

// A Content-Range in the head means the body is one single part, which can be cut while it is
// read. Without it the body has to be held whole and taken apart afterwards.
HttpError THttpClient::TakeParts(const RangeAsk& asked, const ReplyHead& head) {
    if (const std::optional<std::string> value = head.Header("Content-Range")) {
        const std::optional<ContentRange> part = ParseContentRange(*value);
        return part ? TakeOnePart(asked, head, *part) : HttpError::BadRangeReply;
    }
    std::uint64_t size = 0;
    for (const ByteRange& range : asked.Ranges) {
        size += range.Size();
    }
    std::string body;
    // Limits what a server can make us hold: the bytes asked for plus an allowance for each part
    // and one more. Three ranges of 100 bytes give 300 plus four times MaxPartOverhead.
    StringSink held(body,
                    static_cast<std::size_t>(size) + MaxPartOverhead * (asked.Ranges.size() + 1));
    const BodyOutcome outcome =
        ReadBody(*Link, head, Limits.ReadMs, &held, ProgressOf(0, head.ContentLength()));
    if (outcome.Error != HttpError::None) {
        return outcome.Error;
    }
    KeepConnectionIf(outcome, head);
    std::optional<std::vector<std::string>> pieces =
        BytesOfRangeReply(asked.Ranges, asked.Complete, head.Header("Content-Type"),
                          head.Header("Content-Range"), body);
    if (!pieces) {
        return HttpError::BadRangeReply;
    }
    asked.Pieces = std::move(*pieces);
    return HttpError::None;
}

// Closes the connection as well, since after a failure the rest of the reply may still be unread
// on it. Callers must be done with Link before they call this.
HttpResult THttpClient::Fail(HttpError error, int status) {
    Link.reset();
    HttpResult result;
    result.Error = error;
    result.Status = status;
    return result;
}

// viaProxy is set only for plain http through a proxy; it switches the target to the absolute form
// and may add the proxy's credentials. Empty range, ifRange, unless or cookie texts leave their
// header out.
std::string BuildRequestHead(const std::string& method, const Url& url,
                             const std::string& cookieLine, const Proxy* viaProxy,
                             std::string_view range, std::string_view ifRange,
                             std::string_view unless) {
    std::string target = url.Target;
    if (viaProxy != nullptr) {
        target = url.Scheme + "://" + url.Host + (url.PortText.empty() ? "" : ":" + url.PortText) +
                 url.Target;
    }
    std::string head = method + " " + target + " HTTP/1.1\r\n";
    head += "Host: " + url.Host;
    if (!url.PortText.empty() && url.PortText != "80") {
        head += ":" + url.PortText;
    }
    head += "\r\n";
    head += std::string("Accept: ") + AcceptValue + "\r\n";
    head += std::string("Accept-Encoding: ") + AcceptEncodingValue + "\r\n";
    head += std::string("User-Agent: ") + UserAgentValue + "\r\n";
    if (!range.empty()) {
        head += "Range: ";
        head += range;
        head += "\r\n";
    }
    if (!ifRange.empty()) {
        head += "If-Range: ";
        head += ifRange;
        head += "\r\n";
    }
    if (!unless.empty()) {
        // The validator's first character tells its kind: an opening quote marks an entity tag,
        // anything else is sent as a date.
        head += unless.front() == '"' ? "If-None-Match: " : "If-Modified-Since: ";
        head += unless;
        head += "\r\n";
    }
    if (viaProxy != nullptr && !viaProxy->Authorization.empty()) {
        head += "Proxy-Authorization: " + viaProxy->Authorization + "\r\n";
    }
    if (!cookieLine.empty()) {
        head += "Cookie: " + cookieLine + "\r\n";
    }
    head += "\r\n";
    return head;
}

HttpError THttpClient::OpenConnectionFor(const Url& url, const std::optional<Proxy>& proxy,
                                         std::optional<WaitDeadline> deadline, bool& reused) {
    // Plain http through a proxy keeps one connection to the proxy for every server; a
    // tunnel (and a straight connection) belongs to its server.
    const bool toProxy = proxy && url.Scheme == "http";
    const std::string scheme = toProxy ? "http proxy" : url.Scheme;
    const std::string& host = toProxy ? proxy->Host : url.Host;
    const std::uint16_t port = toProxy ? proxy->Port : url.Port;
    reused = Link && Link->GoesTo(scheme, host, port) && !Link->ClosedWhileIdle();
    if (reused) {
        Link->LimitTo(deadline);
        return HttpError::None;
    }
    Link.reset();
    HttpError error = HttpError::None;
    const TransportOptions options{Limits.ConnectMs, Limits.ReadMs, StartLogon, deadline};
    std::unique_ptr<Transport> transport = OpenTransport(url, proxy, options, error);
    if (!transport) {
        return error;
    }
    Link = std::make_unique<Connection>(std::move(transport), scheme, host, port);
    Link->CountInto(&Received);
    Link->LimitTo(deadline);
    return HttpError::None;
}

HttpError THttpClient::Exchange(const Url& url, const std::optional<Proxy>& proxy,
                                const std::string& requestHead,
                                std::optional<WaitDeadline> deadline, ReplyHead& head) {
    const auto attempt = [&](bool& kept) {
        HttpError error = OpenConnectionFor(url, proxy, deadline, kept);
        if (error == HttpError::None) {
            error = Link->Send(requestHead, Limits.ReadMs);
        }
        if (error == HttpError::None) {
            error = Link->ReadHead(head, Limits.ReadMs);
        }
        return error;
    };
    bool kept = false;
    HttpError error = attempt(kept);
    // A kept-alive connection the server closed just as we used it: once more, on a new one.
    if (kept && (error == HttpError::SendFailed || error == HttpError::ClosedBeforeStatus)) {
        Link.reset();
        error = attempt(kept);
    }
    return error;
}

HttpError THttpClient::AnswerProxyLogon(const Ask& ask, const Url& url, const Proxy& proxy,
                                        const std::string& cookies, ReplyHead& head) {
    const ProxyRequest again{[&](const std::string& authorization) {
                                 Proxy answering = proxy;
                                 answering.Authorization = authorization;
                                 return BuildRequestHead(ask.Method, url, cookies, &answering,
                                                         ask.RangeValue, ask.IfRange(), ask.Unless);
                             },
                             [&](std::unique_ptr<Connection>& /*link*/) {
                                 // The rounds run on Link itself, which this opens anew.
                                 bool kept = false;
                                 return OpenConnectionFor(url, proxy, ask.Deadline, kept);
                             },
                             proxy.Host,
                             Limits.ReadMs,
                             Limits.RedirectBodyMs,
                             !ask.HeadOnly()};
    return ::AnswerProxyLogon(Link, again, StartLogon, head);
}

void THttpClient::KeepCookies(const Url& url, const ReplyHead& head) {
    if (!AllowCookies) {
        return;
    }
    // Read once, so that all cookies of one reply are judged against the same moment.
    const auto now = CookieStore::Clock::now();
    for (const char* name : {"Set-Cookie", "Set-Cookie2"}) {
        for (const std::string& value : head.AllHeaders(name)) {
            Jar.Store(url, value, now);
        }
    }
}

// Reads a body nobody wants so that the connection can serve the next request. RedirectBodyMs
// limits both a single wait and, through the deadline, the whole read; a body that takes longer
// costs the connection instead.
void THttpClient::DropBody(const ReplyHead& head) {
    DroppedBodySink dropped;
    const BodyOutcome outcome =
        HasNoBody(head.Status) ? BodyOutcome{}
                               : ReadBody(*Link, head, Limits.RedirectBodyMs, &dropped,
                                          ProgressOf(0, head.ContentLength()),
                                          std::chrono::steady_clock::now() +
                                              std::chrono::milliseconds(Limits.RedirectBodyMs));
    if (outcome.Error != HttpError::None || outcome.ConnectionSpent || head.WantsClose()) {
        Link.reset();
    }
}

HttpResult THttpClient::Request(Ask ask, const std::string& startUrl) {
    if (Limits.TotalMs > 0) {
        ask.Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Limits.TotalMs);
    }
    std::string url = startUrl;
    bool cameOverTls = false;
    for (int redirects = 1;; ++redirects) {
        const std::optional<Url> parsed = ParseUrl(url);
        if (!parsed) {
            return Fail(HttpError::BadUrl, 0);
        }
        if (!IsSupportedScheme(parsed->Scheme)) {
            return Fail(HttpError::UnsupportedScheme, 0);
        }
        // An update fetched securely never continues in the clear.
        if (cameOverTls && parsed->Scheme != "https") {
            return Fail(HttpError::InsecureRedirect, 0);
        }
        ReplyHead head;
        if (const HttpError error = OpenReply(ask, *parsed, head); error != HttpError::None) {
            return Fail(error, head.Status);
        }
        KeepCookies(*parsed, head);
        if (ask.HeadOnly()) {
            Link.reset(); // what follows a HEAD reply's head is never read
        }
        if (!HandleRedirects || !IsRedirect(head)) {
            return TakeReply(ask, head);
        }
        if (const HttpError error = FollowRedirect(ask, *parsed, head, redirects, url);
            error != HttpError::None) {
            return Fail(error, head.Status);
        }
        cameOverTls = cameOverTls || parsed->Scheme == "https";
    }
}

HttpError THttpClient::OpenReply(const Ask& ask, const Url& url, ReplyHead& head) {
    const std::string cookies =
        AllowCookies ? Jar.CookieLineFor(url, url.Scheme == "https", CookieStore::Clock::now())
                     : std::string();
    // The automatic proxy's script and detection count as part of connecting.
    const std::optional<Proxy> proxy = Proxies.For(url, WaitBound(Limits.ConnectMs, ask.Deadline));
    const bool absoluteForm = proxy && url.Scheme == "http";
    const std::string requestHead =
        BuildRequestHead(ask.Method, url, cookies, absoluteForm ? &*proxy : nullptr, ask.RangeValue,
                         ask.IfRange(), ask.Unless);
    if (const HttpError error = Exchange(url, proxy, requestHead, ask.Deadline, head);
        error != HttpError::None) {
        head.Status = 0;
        return error;
    }
    if (!absoluteForm || head.Status != 407) {
        return HttpError::None;
    }
    if (const HttpError error = AnswerProxyLogon(ask, url, *proxy, cookies, head);
        error != HttpError::None) {
        head.Status = 0;
        return error;
    }
    if (head.Status == 407) {
        return {HttpError::ProxyRefused, StatusFailure(head).Cause};
    }
    return HttpError::None;
}

HttpError THttpClient::FollowRedirect(Ask& ask, const Url& from, const ReplyHead& head,
                                      int redirects, std::string& url) {
    // A HEAD reply has no body to drop, and Request has already closed its connection.
    if (!ask.HeadOnly()) {
        DropBody(head);
    }
    // Each redirect reply counts; the one that reaches the maximum is not followed.
    if (redirects >= RedirectMaximum) {
        return HttpError::TooManyRedirects;
    }
    const std::string location = head.Header("Location").value_or("");
    // A 3xx reply without a Location leads nowhere, so its own status becomes the error.
    if (location.empty()) {
        return StatusFailure(head);
    }
    // 302 and 303 turn the method into GET; every other redirect keeps it, and a HEAD stays a
    // HEAD.
    if (!ask.HeadOnly() && (head.Status == 302 || head.Status == 303)) {
        ask.Method = "GET";
    }
    // Resolved against the address just requested, not the first one, so a relative Location works
    // at every hop.
    url = ResolveLocation(from, location);
    return HttpError::None;
}

// The order of the tests matters: refusals come first, then range requests, which have rules of
// their own, then the replies without a wanted body; what is left goes to TakeBody.
HttpResult THttpClient::TakeReply(const Ask& ask, const ReplyHead& head) {
    if (head.Status == 401 || head.Status == 407) {
        return Fail(StatusFailure(head), head.Status); // no credentials are ever offered
    }
    if (ask.Ranges != nullptr) {
        return TakeRangedReply(*ask.Ranges, head);
    }
    // Not changed since the validator asked with: what the caller holds is the body.
    if (head.Status == 304 && !ask.Unless.empty()) {
        // A 304 has no body: one that declares one anyway could put it before the next reply.
        if (head.ContentLength() > 0 || head.IsChunked()) {
            Link.reset();
        }
        // No body was read, so an empty outcome is passed and the head alone decides whether the
        // connection stays. If it was closed just above, this changes nothing.
        KeepConnectionIf(BodyOutcome{}, head);
        HttpResult unchanged;
        unchanged.Status = 304;
        // The validator asked with is handed back, so the caller can store the result like that of
        // a full reply.
        unchanged.Validator = ask.Unless;
        return unchanged;
    }
    const bool success = head.Status >= 200 && head.Status <= 299;
    if (success && ask.DropsBody) {
        DropBody(head);
        HttpResult result;
        result.Status = head.Status;
        return result;
    }
    // A part is the body only of a request that asked for one.
    if (head.Status == 206 && ask.Resuming == nullptr && !ask.HeadOnly()) {
        return Fail(HttpError::UnaskedPartial, head.Status);
    }
    return TakeBody(ask, head);
}

HttpResult THttpClient::TakeRangedReply(const RangeAsk& asked, const ReplyHead& head) {
    HttpResult result;
    result.Status = head.Status;
    // Without a Whole sink a 200 falls through to RangeNotServed below, and the file is not
    // downloaded.
    if (head.Status == 200 && asked.Whole != nullptr) {
        // The whole file: the body is taken as such, never asked for again.
        if (!asked.Whole->StartOver()) {
            return Fail(HttpError::BodyRefused, head.Status);
        }
        const BodyOutcome outcome =
            ReadBody(*Link, head, Limits.ReadMs, asked.Whole, ProgressOf(0, head.ContentLength()));
        if (outcome.Error != HttpError::None) {
            return Fail(outcome.Error, head.Status);
        }
        KeepConnectionIf(outcome, head);
        return result;
    }
    // Anything else but the ranges is left unread.
    if (head.Status != 206) {
        return Fail(HttpError::RangeNotServed, head.Status);
    }
    if (const HttpError error = TakeParts(asked, head); error != HttpError::None) {
        return Fail(error, head.Status);
    }
    return result;
}

// Reads the body into the caller's sink, or into result.Body when there is none. A resumed body is
// first checked against what is already held, because appending the wrong bytes would spoil the
// file.
HttpResult THttpClient::TakeBody(const Ask& ask, const ReplyHead& head) {
    const bool success = head.Status >= 200 && head.Status <= 299;
    std::optional<std::uint64_t> span; // a resumed part: the bytes it must bring
    std::uint64_t offset = 0;          // and the bytes held before it
    std::int64_t length = head.ContentLength();
    if (success && ask.Resuming != nullptr) {
        const ResumeVerdict verdict = JudgeResumeReply(head, *ask.Resuming);
        if (verdict.Kind == ResumeReply::Refused) {
            return Fail(HttpError::WrongResumeRange, head.Status); // not the body wanted
        }
        // The server sent the whole file instead of the rest, so the bytes held are discarded;
        // offset stays 0 and no span is required.
        if (verdict.Kind == ResumeReply::Whole && !ask.Sink->StartOver()) {
            return Fail(HttpError::BodyRefused, head.Status);
        }
        if (verdict.Kind == ResumeReply::GoesOn) {
            offset = ask.Resuming->Held;
            // For progress the length becomes that of the whole file: with 1000 bytes held of
            // 5000, the first 500 new ones are reported as 1500 of 5000.
            length = static_cast<std::int64_t>(verdict.Complete);
            span = verdict.Span;
        }
    }
    HttpResult result;
    result.Status = head.Status;
    BodyOutcome outcome;
    if (!ask.HeadOnly() && !HasNoBody(head.Status)) {
        StringSink inMemory(result.Body, MaxBodyInMemory);
        // Lets through no more than the span. Outside a resume the limit is the largest 64-bit
        // number, which in practice is none.
        CappedSink bounded(ask.Sink != nullptr ? *ask.Sink : inMemory, span.value_or(UINT64_MAX));
        // An error reply's body is read without a sink, so it ends up neither in the caller's file
        // nor in result.Body.
        outcome = ReadBody(*Link, head, Limits.ReadMs, success ? &bounded : nullptr,
                           ProgressOf(offset, length));
        // Tested first because an overrun also shows up as a read error, and the cause reported
        // should be the wrong range.
        if (bounded.Overrun()) {
            outcome.Error = HttpError::WrongResumeRange; // more than its span: not the rest
        } else if (outcome.Error == HttpError::None && span && bounded.Received() < *span) {
            outcome.Error = HttpError::BodyCutShort; // ended early, its bytes still good
        }
    }
    if (outcome.Error != HttpError::None) {
        HttpResult cut = Fail(outcome.Error, head.Status);
        if (success) { // what a resume of the bytes taken needs
            // Set after Fail, which returns a fresh result. The bytes already in the sink remain
            // usable, and with these two values the caller can ask for the rest.
            cut.Validator = StrongValidatorOf(head);
            cut.Complete = CompleteLengthOf(head);
        }
        return cut;
    }
    if (!success) {
        HttpResult failed = Fail(StatusFailure(head), head.Status);
        if (const std::optional<std::string> after = head.Header("Retry-After")) {
            // Lets the caller wait as long as the server asks before trying again.
            failed.RetryAfterSeconds = DecimalNumber(*after);
        }
        return failed;
    }
    KeepConnectionIf(outcome, head);
    result.Validator = StrongValidatorOf(head);
    result.Complete = CompleteLengthOf(head);
    result.ContentType = head.Header("Content-Type");
    return result;
}

// Call this only after the body has been read to its end. It looks at whether the read used the
// connection up and whether the head asks for closing, not at outcome.Error.
void THttpClient::KeepConnectionIf(const BodyOutcome& outcome, const ReplyHead& head) {
    if (outcome.ConnectionSpent || head.WantsClose()) {
        Link.reset();
    }
}

// Gives back an empty counter when nobody listens. Otherwise the counter holds this, so it must
// not outlive the client.
TakeCounter THttpClient::ProgressOf(std::uint64_t offset, std::int64_t length) const {
    if (!OnWork) {
        return {};
    }
    return [this, offset, length](std::int64_t count) {
        // The offset turns the count of this transfer into a position in the whole file, so the
        // progress of a resumed download does not start again from zero.
        OnWork(WorkMode::Read, count + static_cast<std::int64_t>(offset), length);
    };
}
