#include "sequence/run_report.h"

#include <utility>
#include <vector>

#include "encoding/percent.h"
#include "http/body_sink.h"
#include "http/http_client.h"
#include "platform/random_bytes.h"
#include "signing/rollout.h"

namespace {

bool Unreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// Escapes each byte outside the unreserved set, so that & = # or + inside a value cannot end it or
// change its meaning.
std::string QueryValue(const std::string& text) {
    return PercentEscaped(text, [](unsigned char byte) { return !Unreserved(byte); });
}

} // namespace

std::string ReportRequestUrl(const std::string& reportUrl, const RunOutcome& outcome,
                             std::uint64_t bytes, const std::string& version) {
    const RunFailure& failure = outcome.Failure;
    const bool httpStatus = failure.Cause.Source == CauseSource::Http;
    const std::vector<std::pair<const char*, std::string>> fields{
        {"result", to_string(outcome.Result)},
        {"step", failure.Failed() ? to_string(failure.Step) : ""},
        {"error", failure.Class != FailureClass::None ? to_string(failure.Class) : ""},
        {"http", httpStatus ? std::to_string(failure.Cause.Code) : ""},
        {"from", outcome.ReleaseBefore.value_or("")},
        {"to", outcome.ReleaseAfter.value_or("")},
        {"bytes", std::to_string(bytes)},
        {"corvane", version},
    };
    // A fragment is never sent; the query goes before it.
    std::string url = reportUrl.substr(0, reportUrl.find('#'));
    char separator = url.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [name, value] : fields) {
        url += separator;
        url += name;
        url += '=';
        url += QueryValue(value);
        separator = '&';
    }
    return url;
}

bool DrawsReport(int shareHundredths) {
    const std::optional<std::string> bytes = SystemRandomBytes(8);
    // Without random bytes there is no draw, and the run does not report.
    return bytes && PlaceFallsBelow(PlaceOf(*bytes), shareHundredths);
}

bool SendReport(const std::string& url, const ProxyChoice& proxies) {
    THttpClient client;
    client.Proxies = proxies;
    client.HandleRedirects = false;
    client.AllowCookies = false;
    // 5 s at most in all, the name's resolution included, whatever the server sends: each
    // wait has its own limit too.
    client.Limits = HttpTimeLimits{2000, 3000, 0, ReportTotalMs};
    std::string body;
    StringSink sink(body, 4096); // the reply is of no use; a long one ends the request
    return client.GetURL(url, sink).Ok();
}
