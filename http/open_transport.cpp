#include "http/open_transport.h"

#include "http/http_client.h"
#include "http/tls_transport.h"

bool IsSupportedScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

std::unique_ptr<Transport> OpenTransport(const Url& url, int connectTimeoutMs, HttpError& error) {
    const int fd = ConnectTcp(url.Host, url.Port, connectTimeoutMs, error);
    if (fd < 0) {
        return nullptr;
    }
    if (url.Scheme == "https") {
        return TlsTransport::Handshake(fd, url.Host, connectTimeoutMs, error);
    }
    return std::make_unique<TcpTransport>(fd);
}
