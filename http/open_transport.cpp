#include "http/open_transport.h"

#include "http/http_client.h"
#include "http/reply_head.h"
#include "platform/tcp_transport.h"
#include "platform/tls_transport.h"

namespace {

// Asks the proxy for a tunnel to url's host and port and reads its answer; the server's TLS
// then runs inside, so the proxy never sees a request.
HttpError OpenTunnel(Transport& link, const Url& url, const Proxy& proxy, int timeoutMs) {
    const std::string authority = url.Host + ":" + std::to_string(url.Port);
    std::string head = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (!proxy.Authorization.empty()) {
        head += "Proxy-Authorization: " + proxy.Authorization + "\r\n";
    }
    head += "\r\n";
    if (const TransportError error = link.Send(head, timeoutMs); error != TransportError::None) {
        return ToHttpError(error);
    }
    ReplyHeadParser parser;
    char buffer[4096];
    while (parser.CurrentState() == ReplyHeadParser::State::StatusLine ||
           parser.CurrentState() == ReplyHeadParser::State::HeaderLines) {
        const ReceiveResult got = link.Receive(buffer, sizeof buffer, timeoutMs);
        if (got.Error != TransportError::None) {
            return ToHttpError(got.Error);
        }
        if (got.Bytes == 0) {
            return HttpError::ProxyRefused;
        }
        // Nothing may follow the answer: the client speaks first in the tunnel.
        if (parser.Feed(std::string_view(buffer, got.Bytes)) != got.Bytes) {
            return HttpError::ProxyRefused;
        }
    }
    const int status = parser.Head().Status;
    return parser.CurrentState() == ReplyHeadParser::State::Done && status >= 200 && status <= 299
               ? HttpError::None
               : HttpError::ProxyRefused;
}

} // namespace

bool IsSupportedScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

std::unique_ptr<Transport> OpenTransport(const Url& url, const std::optional<Proxy>& proxy,
                                         int connectTimeoutMs, int readTimeoutMs,
                                         HttpError& error) {
    TransportError failure = TransportError::None;
    std::unique_ptr<Transport> link =
        proxy ? ConnectTcp(proxy->Host, proxy->Port, connectTimeoutMs, failure)
              : ConnectTcp(url.Host, url.Port, connectTimeoutMs, failure);
    error = ToHttpError(failure);
    if (!link || url.Scheme != "https") {
        return link;
    }
    if (proxy) {
        error = OpenTunnel(*link, url, *proxy, readTimeoutMs);
        if (error != HttpError::None) {
            return nullptr;
        }
    }
    link = StartTls(std::move(link), url.Host, connectTimeoutMs, failure);
    error = ToHttpError(failure);
    return link;
}
