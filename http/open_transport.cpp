/*
 * Opens the byte stream a request runs over: plain TCP for http, TLS over TCP for https, and for
 * https through a proxy TLS inside a CONNECT tunnel. OpenTransport picks the route; the tunnel
 * helpers talk to the proxy through a temporary Connection and hand back its bare transport once
 * the proxy agrees. Both https routes meet at the same StartTls call.
 */
#include "http/open_transport.h"

#include "http/connection.h"
#include "http/http_client.h"
#include "http/reply_head.h"
#include "platform/tcp_transport.h"
#include "platform/tls_transport.h"

namespace {

std::string TunnelHead(const Url& url, const std::string& authorization) {
    // The port is written out even when it is the scheme's default, as CONNECT has no scheme to
    // imply it: "example.com:443".
    const std::string authority = url.Host + ":" + std::to_string(url.Port);
    std::string head = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (!authorization.empty()) {
        head += "Proxy-Authorization: " + authorization + "\r\n";
    }
    return head + "\r\n";
}

// Also serves as the reconnect step of a logon, so it fills link with a new Connection and leaves
// link alone on failure.
HttpError ConnectToProxy(const Proxy& proxy, const TransportOptions& options,
                         std::unique_ptr<Connection>& link) {
    TransportError failure = TransportError::None;
    std::unique_ptr<Transport> tcp =
        ConnectTcp(proxy.Host, proxy.Port, options.ConnectTimeoutMs, failure, options.Deadline);
    if (!tcp) {
        return ToHttpError(failure);
    }
    link = std::make_unique<Connection>(std::move(tcp), "tunnel", proxy.Host, proxy.Port);
    // Every fresh connection needs the deadline again; without it a logon that reconnects could
    // outlast the call's total limit.
    link->LimitTo(options.Deadline);
    return HttpError::None;
}

// Asks the proxy for a tunnel to url's host and port, answering its logon when it asks for
// one; the server's TLS then runs inside, so the proxy never sees a request.
std::unique_ptr<Transport> OpenTunnel(const Url& url, const Proxy& proxy,
                                      const TransportOptions& options, HttpError& error) {
    std::unique_ptr<Connection> link;
    error = ConnectToProxy(proxy, options, link);
    if (error != HttpError::None) {
        return nullptr;
    }
    ReplyHead head;
    error = link->Send(TunnelHead(url, proxy.Authorization), options.ReadTimeoutMs);
    if (error == HttpError::None) {
        error = link->ReadHead(head, options.ReadTimeoutMs);
    }
    if (error == HttpError::None && head.Status == 407) {
        // The logon resends the CONNECT with each new authorization value and may replace link by
        // a fresh connection, so what is released below is whichever connection ended the rounds.
        const ProxyRequest again{
            [&url](const std::string& authorization) { return TunnelHead(url, authorization); },
            [&](std::unique_ptr<Connection>& fresh) {
                return ConnectToProxy(proxy, options, fresh);
            },
            proxy.Host, options.ReadTimeoutMs};
        error = AnswerProxyLogon(link, again, options.StartLogon, head);
    }
    // A proxy that hangs up instead of answering the CONNECT counts as a refusal.
    if (error == HttpError::ClosedBeforeStatus) {
        error = HttpError::ProxyRefused;
    }
    if (error != HttpError::None) {
        return nullptr;
    }
    // Nothing may follow the answer: the client speaks first in the tunnel.
    if (head.Status < 200 || head.Status > 299 || link->Buffered() > 0) {
        // A 407 still standing after the logon rounds ends here too, as does a redirect: only a
        // 2xx opens the tunnel.
        error = HttpError::ProxyRefused;
        return nullptr;
    }
    return link->Release();
}

} // namespace

// The comparison is exact, so the scheme has to arrive in lower case.
bool IsSupportedScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

std::unique_ptr<Transport> OpenTransport(const Url& url, const std::optional<Proxy>& proxy,
                                         const TransportOptions& options, HttpError& error) {
    TransportError failure = TransportError::None;
    std::unique_ptr<Transport> link;
    if (proxy && url.Scheme == "https") {
        link = OpenTunnel(url, *proxy, options, error);
        if (!link) {
            return nullptr;
        }
    } else {
        link = proxy ? ConnectTcp(proxy->Host, proxy->Port, options.ConnectTimeoutMs, failure,
                                  options.Deadline)
                     : ConnectTcp(url.Host, url.Port, options.ConnectTimeoutMs, failure,
                                  options.Deadline);
        error = ToHttpError(failure);
        // For http the TCP link is already the result, proxy or not; a failed connect returns null
        // here with error set.
        if (!link || url.Scheme != "https") {
            return link;
        }
    }
    // The handshake is made with the URL's host, also inside a tunnel, and gets its own connect
    // timeout, cut to what the deadline leaves.
    link = StartTls(std::move(link), url.Host,
                    WaitBound(options.ConnectTimeoutMs, options.Deadline), failure);
    error = ToHttpError(failure);
    return link;
}
