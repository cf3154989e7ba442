#include "http/open_transport.h"

#include "http/http_client.h"

bool IsSupportedScheme(const std::string& scheme) {
    return scheme == "http";
}

std::unique_ptr<Transport> OpenTransport(const Url& url, int connectTimeoutMs, HttpError& error) {
    const int fd = ConnectTcp(url.Host, url.Port, connectTimeoutMs, error);
    if (fd < 0) {
        return nullptr;
    }
    return std::make_unique<TcpTransport>(fd);
}
