#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/body_reader.h"
#include "http/byte_ranges.h"
#include "http/connection.h"
#include "http/cookie_store.h"
#include "http/http_error.h"
#include "http/proxy.h"
#include "http/proxy_logon_rounds.h"
#include "http/resume_reply.h"
#include "http/transfer_progress.h"
#include "http/url.h"

struct HttpTimeLimits {
    // A server that accepts and then stays silent would otherwise hold the run for ever.
    int ConnectMs = 30000; // connect, and the TLS handshake
    int ReadMs = 60000;    // each wait for data while a reply is read
    // A redirect's or a proxy refusal's body is dropped within this time (each wait and all).
    int RedirectBodyMs = 4000;
    // The whole of each call, from the name's resolution to the body's last byte, redirects and
    // proxy rounds included (0: no such bound): a server that keeps sending interim heads or
    // tiny chunks never runs into the limits above.
    int TotalMs = 0;
};

// A body kept in memory (the list, a TRACE echo) is never longer: a larger one fails the
// request rather than exhausting memory. Files go to a sink and have no limit.
inline constexpr std::size_t MaxBodyInMemory = 64u * 1024 * 1024;

// Redirect replies in a row within one call; the one that reaches this count is not followed.
inline constexpr int DefaultRedirectMaximum = 15;

// The run's one HTTP/1.1 client: one kept-alive connection, a cookie store, redirects.
class THttpClient {
public:
    THttpClient();
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    bool HandleRedirects = false;
    bool AllowCookies = true;
    int RedirectMaximum = DefaultRedirectMaximum;
    HttpTimeLimits Limits;
    WorkHandler OnWork;  // raised on the calling thread for each take of a body
    ProxyChoice Proxies; // none unless set
    // Answers a proxy that asks for the user's logon (Negotiate, NTLM); the system's own by
    // default.
    LogonStarter StartLogon = StartProxyLogon;

    // The connection check: a success passes without its body, which is read and dropped as a
    // redirect's is (at most DroppedBodySink::MaxBytes within RedirectBodyMs, else the
    // connection is given up). Servers that answer TRACE like GET, or a redirect that turns it
    // into GET, send a folder's whole index, which is no business of the check.
    HttpResult TraceURL(const std::string& url);
    // The reply's head only: no body is read, and the connection is not kept afterwards, so a
    // server that sends a body anyway cannot put it in front of the next reply.
    HttpResult HeadURL(const std::string& url);
    HttpResult GetURL(const std::string& url);
    // The body of a successful reply goes to sink as it arrives; the result's Body stays empty.
    HttpResult GetURL(const std::string& url, BodySink& sink);
    // The same, unless the body has not changed since validator (a strong entity-tag, asked
    // with If-None-Match, or an HTTP-date, asked with If-Modified-Since; as a success's
    // Validator gave it): a 304 is then a success with Status 304, and sink takes nothing.
    HttpResult GetURLIfChanged(const std::string& url, BodySink& sink,
                               const std::string& validator);
    // The rest of a body cut after from.Held bytes, asked with "Range: bytes=Held-": a 206 that
    // goes on exactly there with the same version (JudgeResumeReply) is appended to sink, a 200
    // (the file changed) makes sink start over with the whole body, and anything else fails
    // (WrongResumeRange for any other success, unread; also for a part whose body runs past its
    // span). Progress counts on from Held.
    HttpResult ResumeURL(const std::string& url, BodySink& sink, const ResumePoint& from);

    // The bytes of ranges (ascending, apart) of url, a file of complete bytes, one piece per
    // range, as servers serve them: a 206 may hold them all, or only the first few (one part
    // holding the first range, or from its start to the file's end): pieces then holds those.
    // Of a part that runs on past them only what they need is read (the connection is then
    // given up; the result's PartLeftUnread says so), and only the asked bytes are kept; with
    // runOn given, a part that holds every asked range and runs on past the last goes to it
    // instead, from the first asked byte for as long as it wants (pieces stays empty). A 200 is
    // the whole file: with whole given, it starts over and takes the body (status 200 in the
    // result); without, it fails with RangeNotServed, unread, as does every other reply (a 416,
    // say).
    HttpResult GetRanges(const std::string& url, const std::vector<ByteRange>& ranges,
                         std::uint64_t complete, std::vector<std::string>& pieces,
                         BodySink* whole = nullptr, RangeStream* runOn = nullptr);

    [[nodiscard]] const CookieStore& Cookies() const { return Jar; }
    // Every byte this client has received (heads and bodies, inside TLS): what its requests
    // cost.
    [[nodiscard]] std::uint64_t ReceivedBytes() const { return Received; }

private:
    // What one call asks beyond its URL; it lives for that call only.
    struct RangeAsk {
        const std::vector<ByteRange>& Ranges;
        std::uint64_t Complete;
        std::vector<std::string>& Pieces;
        BodySink* Whole;
        RangeStream* RunOn;
        bool* LeftUnread; // set when a part's rest is left unread
    };
    struct Ask {
        std::string Method = "GET";
        BodySink* Sink = nullptr; // a success's body; into the result's Body when none
        bool DropsBody = false;   // the check: a success's body is read and dropped
        const ResumePoint* Resuming = nullptr;
        const RangeAsk* Ranges = nullptr;
        std::string RangeValue; // the Range header's value, when ranges or a resume are asked
        std::string Unless;     // the validator a body is asked with only if it changed
        std::optional<WaitDeadline> Deadline; // from Limits.TotalMs, set as the call starts
        [[nodiscard]] std::string IfRange() const;
        [[nodiscard]] bool HeadOnly() const { return Method == "HEAD"; }
    };

    // Follows redirects to the final reply and takes it as ask says.
    HttpResult Request(Ask ask, const std::string& url);
    // Sends ask to url and reads the reply head, answering a proxy's logon on the way.
    [[nodiscard]] HttpError OpenReply(const Ask& ask, const Url& url, ReplyHead& head);
    // A redirect's body is dropped; url becomes its target. HttpError::None to follow it.
    [[nodiscard]] HttpError FollowRedirect(Ask& ask, const Url& from, const ReplyHead& head,
                                           int redirects, std::string& url);
    // The final reply: its body where ask wants it.
    HttpResult TakeReply(const Ask& ask, const ReplyHead& head);
    HttpResult TakeRangedReply(const RangeAsk& asked, const ReplyHead& head);
    HttpResult TakeBody(const Ask& ask, const ReplyHead& head);
    // Reads and drops a body the caller has no use for (a redirect's, the check's) under its
    // own short limits; a failure only costs the connection.
    void DropBody(const ReplyHead& head);
    // Reuses the kept connection when it goes to url's place and is still open.
    [[nodiscard]] HttpError OpenConnectionFor(const Url& url, const std::optional<Proxy>& proxy,
                                              std::optional<WaitDeadline> deadline, bool& reused);
    // Sends the request and reads the reply head, retrying once on a fresh connection when a
    // kept-alive one turns out to be closed.
    [[nodiscard]] HttpError Exchange(const Url& url, const std::optional<Proxy>& proxy,
                                     const std::string& requestHead,
                                     std::optional<WaitDeadline> deadline, ReplyHead& head);
    // The 407 in head from an http proxy: answers its logon on the kept connection.
    [[nodiscard]] HttpError AnswerProxyLogon(const Ask& ask, const Url& url, const Proxy& proxy,
                                             const std::string& cookies, ReplyHead& head);
    void KeepCookies(const Url& url, const ReplyHead& head);
    // The body's takes as OnWork sees them: counted on from offset (the bytes a resumed body
    // already had), with the whole body's length.
    [[nodiscard]] TakeCounter ProgressOf(std::uint64_t offset, std::int64_t length) const;
    // Ends the connection when the body read says it cannot be used again.
    void KeepConnectionIf(const BodyOutcome& outcome, const ReplyHead& head);
    HttpResult Fail(HttpError error, int status);
    // A single-part 206 with this span: the asked ranges it holds from the first on.
    HttpError TakeOnePart(const RangeAsk& asked, const ReplyHead& head, const ContentRange& part);
    // Such a part that runs on past every asked range, handed to asked.RunOn; skip bytes of it
    // come before the first asked one.
    HttpError StreamOnePart(const RangeAsk& asked, const ReplyHead& head, std::uint64_t skip);
    // Ends the read of a part: a sink that wanted no more leaves the rest unread.
    HttpError EndPart(const RangeAsk& asked, const ReplyHead& head, const BodyOutcome& outcome,
                      bool wantedNoMore);
    HttpError TakeParts(const RangeAsk& asked, const ReplyHead& head);

    std::unique_ptr<Connection> Link;
    CookieStore Jar;
    std::uint64_t Received = 0;
};

// The request head: request line, Host (":port" unless the URL's port text is exactly 80),
// Accept, Accept-Encoding, User-Agent, Range and If-Range when asked, If-None-Match (an
// entity-tag) or If-Modified-Since (a date) when unless is given, the Cookie line when there is
// one, an empty line. Through an http proxy (viaProxy) the request line carries the absolute URL,
// and the proxy's credentials follow User-Agent; nothing else changes.
[[nodiscard]] std::string
BuildRequestHead(const std::string& method, const Url& url, const std::string& cookieLine,
                 const Proxy* viaProxy = nullptr, std::string_view range = {},
                 std::string_view ifRange = {}, std::string_view unless = {});

// True for the schemes this build can fetch.
[[nodiscard]] bool IsSupportedScheme(const std::string& scheme);
