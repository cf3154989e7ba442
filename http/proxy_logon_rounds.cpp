#include "http/proxy_logon_rounds.h"

#include "encoding/base64.h"
#include "http/auth_challenge.h"
#include "http/body_reader.h"

namespace {

// Reads and drops the body of a 407, so the next round can use the connection; false when
// the connection cannot carry another request.
bool FinishRefusal(Connection& link, const ReplyHead& head, const ProxyRequest& request) {
    if (!request.RepliesHaveBodies) {
        return !head.WantsClose();
    }
    DroppedBodySink dropped;
    const BodyOutcome outcome =
        ReadBody(link, head, request.TimeoutMs, &dropped, {},
                 std::chrono::steady_clock::now() + std::chrono::milliseconds(request.DropBodyMs));
    return outcome.Error == HttpError::None && !outcome.ConnectionSpent && !head.WantsClose();
}

HttpError SendAndRead(Connection& link, const std::string& requestHead, int timeoutMs,
                      ReplyHead& head) {
    HttpError error = link.Send(requestHead, timeoutMs);
    return error != HttpError::None ? error : link.ReadHead(head, timeoutMs);
}

bool IsClosedUnderUs(HttpError error) {
    return error == HttpError::SendFailed || error == HttpError::ClosedBeforeStatus;
}

std::vector<AuthChallenge> ChallengesOf(const ReplyHead& head) {
    return ParseChallenges(head.AllHeaders("Proxy-Authenticate"));
}

struct StartedLogon {
    std::string Scheme;
    std::unique_ptr<ProxyLogon> Logon;
    std::string FirstToken;
};

// The first scheme offered whose logon gives a first token: off a domain, Negotiate can fail
// where NTLM works.
std::optional<StartedLogon> StartFirstUsable(const ReplyHead& head, const LogonStarter& start,
                                             const std::string& proxyHost) {
    if (!start) {
        return std::nullopt;
    }
    for (const std::string& scheme : LogonSchemesOffered(ChallengesOf(head))) {
        std::unique_ptr<ProxyLogon> logon = start(scheme, proxyHost);
        std::optional<std::string> token = logon ? logon->Answer({}) : std::nullopt;
        if (token) {
            return StartedLogon{scheme, std::move(logon), std::move(*token)};
        }
    }
    return std::nullopt;
}

} // namespace

HttpError AnswerProxyLogon(std::unique_ptr<Connection>& link, const ProxyRequest& request,
                           const LogonStarter& start, ReplyHead& head) {
    std::optional<StartedLogon> logon = StartFirstUsable(head, start, request.ProxyHost);
    if (!logon) {
        return HttpError::None; // head stays the proxy's 407
    }
    const std::string& scheme = logon->Scheme;
    const auto reconnect = [&] {
        link.reset();
        return request.Reconnect(link);
    };
    std::string challenge;
    for (int round = 0; round < MaxLogonRounds; ++round) {
        const bool first = round == 0;
        bool fresh = false;
        if (!FinishRefusal(*link, head, request)) {
            // The first token may go on a new connection; later ones belong to this one.
            if (!first) {
                return HttpError::ProxyRefused;
            }
            if (const HttpError error = reconnect(); error != HttpError::None) {
                return error;
            }
            fresh = true;
        }
        const std::optional<std::string> token =
            first ? logon->FirstToken : logon->Logon->Answer(challenge);
        if (!token) {
            return HttpError::None; // head stays the proxy's 407
        }
        const std::string next = request.HeadWith(scheme + " " + Base64(*token));
        HttpError error = SendAndRead(*link, next, request.TimeoutMs, head);
        // A proxy that closed after its 407 without saying so.
        if (first && !fresh && IsClosedUnderUs(error)) {
            error = reconnect();
            if (error == HttpError::None) {
                error = SendAndRead(*link, next, request.TimeoutMs, head);
            }
        }
        if (error != HttpError::None) {
            return !first && IsClosedUnderUs(error) ? HttpError::ProxyRefused : error;
        }
        const std::optional<std::string> answer = LogonToken(ChallengesOf(head), scheme);
        if (head.Status != 407 || !answer || answer->empty()) {
            return HttpError::None; // let through, or refused for good
        }
        challenge = *answer;
    }
    return HttpError::None;
}
