#include "http/open_transport.h"

#include "http/http_client.h"
#include "platform/tcp_transport.h"
#include "platform/tls_transport.h"

bool IsSupportedScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

std::unique_ptr<Transport> OpenTransport(const Url& url, int connectTimeoutMs, HttpError& error) {
    TransportError failure = TransportError::None;
    std::unique_ptr<Transport> link = ConnectTcp(url.Host, url.Port, connectTimeoutMs, failure);
    if (link && url.Scheme == "https") {
        link = StartTls(std::move(link), url.Host, connectTimeoutMs, failure);
    }
    error = ToHttpError(failure);
    return link;
}
