#include "http/http_client.h"

#include "encoding/decimal.h"
#include "http/open_transport.h"
#include "http/validator.h"

namespace {

constexpr const char* AcceptValue = "text/html, */*";
constexpr const char* AcceptEncodingValue = "identity";
constexpr const char* UserAgentValue = "Mozilla/3.0 (compatible; Indy Library)";

bool IsRedirect(const ReplyHead& head) {
    const auto location = head.Header("Location");
    return (head.Status >= 300 && head.Status <= 399 && head.Status != 304) ||
           (location && !location->empty());
}

// Replies that never carry a body, whatever their head says.
bool HasNoBody(int status) {
    return (status >= 100 && status <= 199) || status == 204 || status == 304;
}

} // namespace

THttpClient::THttpClient() = default;
THttpClient::~THttpClient() = default;

HttpResult THttpClient::TraceURL(const std::string& url) {
    DroppingBody = true;
    HttpResult result = Request("TRACE", url, nullptr);
    DroppingBody = false;
    return result;
}
HttpResult THttpClient::HeadURL(const std::string& url) {
    return Request("HEAD", url, nullptr);
}
HttpResult THttpClient::GetURL(const std::string& url) {
    return Request("GET", url, nullptr);
}
HttpResult THttpClient::GetURL(const std::string& url, BodySink& sink) {
    return Request("GET", url, &sink);
}

HttpResult THttpClient::ResumeURL(const std::string& url, BodySink& sink, const ResumePoint& from) {
    Resuming = &from;
    RangeValue = "bytes=" + std::to_string(from.Held) + "-";
    HttpResult result = Request("GET", url, &sink);
    Resuming = nullptr;
    RangeValue.clear();
    ProgressOffset = 0;
    return result;
}

HttpError THttpClient::AcceptResumed(const ReplyHead& head, BodySink& sink,
                                     std::optional<std::uint64_t>& span) {
    const ResumeVerdict verdict = JudgeResumeReply(head, *Resuming);
    switch (verdict.Kind) {
    case ResumeReply::Whole:
        return sink.StartOver() ? HttpError::None : HttpError::BodyRefused;
    case ResumeReply::GoesOn:
        ProgressOffset = Resuming->Held;
        CurrentContentLength = static_cast<std::int64_t>(verdict.Complete);
        span = verdict.Span;
        return HttpError::None;
    case ResumeReply::Refused:
        break;
    }
    return HttpError::WrongResumeRange;
}

HttpResult THttpClient::GetRanges(const std::string& url, const std::vector<ByteRange>& ranges,
                                  std::uint64_t complete, std::vector<std::string>& pieces,
                                  BodySink* whole) {
    const RangeAsk ask{ranges, complete, pieces, whole};
    Asked = &ask;
    RangeValue = RangeHeaderValue(ranges);
    HttpResult result = Request("GET", url, nullptr);
    Asked = nullptr;
    RangeValue.clear();
    return result;
}

HttpError THttpClient::TakeOnePart(const ReplyHead& head, const ContentRange& part) {
    const std::optional<OnePartPlan> plan = PlanOnePart(
        Asked->Ranges, Asked->Complete, part, head.IsChunked() ? -1 : head.ContentLength());
    if (!plan) {
        return HttpError::BadRangeReply;
    }
    // Of a part that starts early, or runs on past the ranges (to the file's end, say), only
    // what they need is kept, and nothing past it is read.
    std::string kept;
    WindowSink window(kept, plan->Skip, static_cast<std::size_t>(plan->Keep));
    const BodyOutcome outcome = ReadBody(*Link, head, Limits.ReadMs, &window, OnWork);
    const bool cutShort = outcome.Error == HttpError::BodyRefused && window.Full();
    if (outcome.Error != HttpError::None && !cutShort) {
        return outcome.Error;
    }
    if (cutShort || outcome.ConnectionSpent || head.WantsClose()) {
        Link.reset(); // the rest of the part was left unread
    }
    Asked->Pieces = PiecesOfPart(Asked->Ranges, *plan, kept);
    return HttpError::None;
}

HttpError THttpClient::TakeRanges(const ReplyHead& head) {
    if (const std::optional<std::string> value = head.Header("Content-Range")) {
        const std::optional<ContentRange> part = ParseContentRange(*value);
        return part ? TakeOnePart(head, *part) : HttpError::BadRangeReply;
    }
    std::uint64_t asked = 0;
    for (const ByteRange& range : Asked->Ranges) {
        asked += range.Size();
    }
    std::string body;
    StringSink held(body,
                    static_cast<std::size_t>(asked) + MaxPartOverhead * (Asked->Ranges.size() + 1));
    const BodyOutcome outcome = ReadBody(*Link, head, Limits.ReadMs, &held, OnWork);
    if (outcome.Error != HttpError::None) {
        return outcome.Error;
    }
    if (outcome.ConnectionSpent || head.WantsClose()) {
        Link.reset();
    }
    std::optional<std::vector<std::string>> pieces =
        BytesOfRangeReply(Asked->Ranges, Asked->Complete, head.Header("Content-Type"),
                          head.Header("Content-Range"), body);
    if (!pieces) {
        return HttpError::BadRangeReply;
    }
    Asked->Pieces = std::move(*pieces);
    return HttpError::None;
}

HttpResult THttpClient::Fail(HttpError error, int status) {
    Link.reset();
    HttpResult result;
    result.Error = error;
    result.Status = status;
    return result;
}

std::string BuildRequestHead(const std::string& method, const Url& url,
                             const std::string& cookieLine, const Proxy* viaProxy,
                             std::string_view range, std::string_view ifRange) {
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
                                         bool& reused) {
    // Plain http through a proxy keeps one connection to the proxy for every server; a
    // tunnel (and a straight connection) belongs to its server.
    const bool toProxy = proxy && url.Scheme == "http";
    const std::string scheme = toProxy ? "http proxy" : url.Scheme;
    const std::string& host = toProxy ? proxy->Host : url.Host;
    const std::uint16_t port = toProxy ? proxy->Port : url.Port;
    reused = Link && Link->GoesTo(scheme, host, port) && !Link->ClosedWhileIdle();
    if (reused) {
        return HttpError::None;
    }
    Link.reset();
    HttpError error = HttpError::None;
    const TransportOptions options{Limits.ConnectMs, Limits.ReadMs, StartLogon};
    std::unique_ptr<Transport> transport = OpenTransport(url, proxy, options, error);
    if (!transport) {
        return error;
    }
    Link = std::make_unique<Connection>(std::move(transport), scheme, host, port);
    return HttpError::None;
}

HttpError THttpClient::Exchange(const Url& url, const std::optional<Proxy>& proxy,
                                const std::string& requestHead, ReplyHead& head) {
    const auto attempt = [&](bool& kept) {
        HttpError error = OpenConnectionFor(url, proxy, kept);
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

HttpError THttpClient::AnswerProxyLogon(const Url& url, const Proxy& proxy,
                                        const std::string& method, const std::string& cookies,
                                        ReplyHead& head) {
    const ProxyRequest again{[&](const std::string& authorization) {
                                 Proxy answering = proxy;
                                 answering.Authorization = authorization;
                                 return BuildRequestHead(method, url, cookies, &answering,
                                                         RangeValue, IfRangeValue());
                             },
                             [&](std::unique_ptr<Connection>& /*link*/) {
                                 // The rounds run on Link itself, which this opens anew.
                                 bool kept = false;
                                 return OpenConnectionFor(url, proxy, kept);
                             },
                             proxy.Host,
                             Limits.ReadMs,
                             Limits.RedirectBodyMs,
                             method != "HEAD"};
    return ::AnswerProxyLogon(Link, again, StartLogon, head);
}

void THttpClient::KeepCookies(const Url& url, const ReplyHead& head) {
    if (!AllowCookies) {
        return;
    }
    const auto now = CookieStore::Clock::now();
    for (const char* name : {"Set-Cookie", "Set-Cookie2"}) {
        for (const std::string& value : head.AllHeaders(name)) {
            Jar.Store(url, value, now);
        }
    }
}

void THttpClient::DropBody(const ReplyHead& head) {
    DroppedBodySink dropped;
    const BodyOutcome outcome =
        HasNoBody(head.Status) ? BodyOutcome{}
                               : ReadBody(*Link, head, Limits.RedirectBodyMs, &dropped, OnWork,
                                          std::chrono::steady_clock::now() +
                                              std::chrono::milliseconds(Limits.RedirectBodyMs));
    if (outcome.Error != HttpError::None || outcome.ConnectionSpent || head.WantsClose()) {
        Link.reset();
    }
}

HttpResult THttpClient::Request(std::string method, const std::string& startUrl, BodySink* sink) {
    std::string url = startUrl;
    int redirects = 0;
    bool cameOverTls = false;
    while (true) {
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
        const std::string cookies =
            AllowCookies
                ? Jar.CookieLineFor(*parsed, parsed->Scheme == "https", CookieStore::Clock::now())
                : std::string();
        const std::optional<Proxy> proxy = Proxies.For(*parsed);
        const bool absoluteForm = proxy && parsed->Scheme == "http";
        const std::string requestHead = BuildRequestHead(
            method, *parsed, cookies, absoluteForm ? &*proxy : nullptr, RangeValue, IfRangeValue());
        ReplyHead head;
        if (const HttpError error = Exchange(*parsed, proxy, requestHead, head);
            error != HttpError::None) {
            return Fail(error, 0);
        }
        if (absoluteForm && head.Status == 407) {
            if (const HttpError error = AnswerProxyLogon(*parsed, *proxy, method, cookies, head);
                error != HttpError::None) {
                return Fail(error, 0);
            }
            if (head.Status == 407) {
                return Fail(HttpError::ProxyRefused, head.Status);
            }
        }
        CurrentContentLength = head.ContentLength();
        KeepCookies(*parsed, head);
        const bool headOnly = method == "HEAD";
        if (headOnly) {
            Link.reset(); // what follows a HEAD reply's head is never read
        }

        if (HandleRedirects && IsRedirect(head)) {
            // Each redirect reply counts; the one that reaches the maximum is not followed.
            ++redirects;
            if (!headOnly) {
                DropBody(head);
            }
            const std::string location = head.Header("Location").value_or("");
            if (redirects >= RedirectMaximum) {
                return Fail(HttpError::TooManyRedirects, head.Status);
            }
            if (location.empty()) {
                return Fail(HttpError::HttpStatus, head.Status);
            }
            // 302 and 303 turn the method into GET; every other redirect keeps it, and a HEAD
            // stays a HEAD.
            if (!headOnly && (head.Status == 302 || head.Status == 303)) {
                method = "GET";
            }
            cameOverTls = cameOverTls || parsed->Scheme == "https";
            url = ResolveLocation(*parsed, location);
            continue;
        }

        HttpResult result;
        result.Status = head.Status;
        if (head.Status == 401 || head.Status == 407) {
            return Fail(HttpError::HttpStatus, head.Status); // no credentials are ever offered
        }
        if (Asked != nullptr) {
            if (head.Status == 200 && Asked->Whole != nullptr) {
                // The whole file: the body is taken as such, never asked for again.
                if (!Asked->Whole->StartOver()) {
                    return Fail(HttpError::BodyRefused, head.Status);
                }
                const BodyOutcome outcome =
                    ReadBody(*Link, head, Limits.ReadMs, Asked->Whole, OnWork);
                if (outcome.Error != HttpError::None) {
                    return Fail(outcome.Error, head.Status);
                }
                if (outcome.ConnectionSpent || head.WantsClose()) {
                    Link.reset();
                }
                return result;
            }
            // Anything else but the ranges is left unread.
            if (head.Status != 206) {
                return Fail(HttpError::RangeNotServed, head.Status);
            }
            if (const HttpError error = TakeRanges(head); error != HttpError::None) {
                return Fail(error, head.Status);
            }
            return result;
        }
        const bool success = head.Status >= 200 && head.Status <= 299;
        if (success && DroppingBody) {
            DropBody(head);
            return result;
        }
        // A part is the body only of a request that asked for one.
        if (head.Status == 206 && Resuming == nullptr && !headOnly) {
            return Fail(HttpError::UnaskedPartial, head.Status);
        }
        std::optional<std::uint64_t> span; // a resumed part: the bytes it must bring
        if (success && Resuming != nullptr) {
            if (const HttpError error = AcceptResumed(head, *sink, span);
                error != HttpError::None) {
                return Fail(error, head.Status); // its body is not the one wanted
            }
        }
        const std::string validator = success ? StrongValidatorOf(head) : std::string();
        const std::optional<std::uint64_t> complete =
            success ? CompleteLengthOf(head) : std::nullopt;
        BodyOutcome outcome;
        if (!headOnly && !HasNoBody(head.Status)) {
            StringSink inMemory(result.Body, MaxBodyInMemory);
            BodySink* receiver = sink != nullptr ? sink : &inMemory;
            CappedSink bounded(*receiver, span.value_or(UINT64_MAX));
            outcome = ReadBody(*Link, head, Limits.ReadMs, success ? &bounded : nullptr,
                               ProgressFrom(ProgressOffset));
            if (bounded.Overrun()) {
                outcome.Error = HttpError::WrongResumeRange; // more than its span: not the rest
            } else if (outcome.Error == HttpError::None && span && bounded.Received() < *span) {
                outcome.Error = HttpError::BodyCutShort; // ended early, its bytes still good
            }
        }
        if (outcome.Error != HttpError::None) {
            HttpResult cut = Fail(outcome.Error, head.Status);
            cut.Validator = validator;
            cut.Complete = complete;
            return cut;
        }
        if (!success) {
            HttpResult failed = Fail(HttpError::HttpStatus, head.Status);
            if (const std::optional<std::string> after = head.Header("Retry-After")) {
                failed.RetryAfterSeconds = DecimalNumber(*after);
            }
            return failed;
        }
        if (outcome.ConnectionSpent || head.WantsClose()) {
            Link.reset();
        }
        result.Validator = validator;
        result.Complete = complete;
        result.ContentType = head.Header("Content-Type");
        return result;
    }
}

std::string THttpClient::IfRangeValue() const {
    return Resuming != nullptr ? Resuming->IfRange : std::string();
}

WorkHandler THttpClient::ProgressFrom(std::uint64_t offset) const {
    if (offset == 0 || !OnWork) {
        return OnWork;
    }
    return [this, offset](WorkMode mode, std::int64_t count) {
        OnWork(mode, count + static_cast<std::int64_t>(offset));
    };
}
