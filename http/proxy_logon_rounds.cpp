#include "http/proxy_logon_rounds.h"

#include "http/auth_challenge.h"
#include "http/base64.h"
#include "http/body_reader.h"

namespace {

// Reads and drops the body of a 407, so the next round can use the connection; false when
// the connection cannot carry another request.
bool FinishRefusal(Connection& link, const ReplyHead& head, int timeoutMs) {
    const BodyOutcome outcome = ReadBody(link, head, timeoutMs, nullptr, {});
    return outcome.Error == HttpError::None && !outcome.ConnectionSpent && !head.WantsClose();
}

std::vector<AuthChallenge> ChallengesOf(const ReplyHead& head) {
    return ParseChallenges(head.AllHeaders("Proxy-Authenticate"));
}

} // namespace

HttpError AnswerProxyLogon(std::unique_ptr<Connection>& link, const ProxyRequest& request,
                           const LogonStarter& start, ReplyHead& head) {
    const std::string scheme = LogonSchemeOffered(ChallengesOf(head));
    std::unique_ptr<ProxyLogon> logon =
        scheme.empty() || !start ? nullptr : start(scheme, request.ProxyHost);
    if (!logon) {
        return HttpError::None;
    }
    std::string challenge;
    for (int round = 0; round < MaxLogonRounds; ++round) {
        if (!FinishRefusal(*link, head, request.TimeoutMs)) {
            // The first token may go on a new connection; later ones belong to this one.
            if (round > 0) {
                return HttpError::ProxyRefused;
            }
            link.reset();
            if (const HttpError error = request.Reconnect(link); error != HttpError::None) {
                return error;
            }
        }
        const std::optional<std::string> token = logon->Answer(challenge);
        if (!token) {
            return HttpError::None; // head stays the proxy's 407
        }
        if (const HttpError error =
                link->Send(request.HeadWith(scheme + " " + Base64(*token)), request.TimeoutMs);
            error != HttpError::None) {
            return error;
        }
        if (const HttpError error = link->ReadHead(head, request.TimeoutMs);
            error != HttpError::None) {
            return error;
        }
        const std::optional<std::string> next = LogonToken(ChallengesOf(head), scheme);
        if (head.Status != 407 || !next || next->empty()) {
            return HttpError::None; // let through, or refused for good
        }
        challenge = *next;
    }
    return HttpError::None;
}
