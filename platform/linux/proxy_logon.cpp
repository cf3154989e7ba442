#include "platform/proxy_logon.h"

// A Linux desktop has no logon the system hands to programs; a proxy that asks for one
// refuses the request.
std::unique_ptr<ProxyLogon> StartProxyLogon(const std::string& /*scheme*/,
                                            const std::string& /*proxyHost*/) {
    return nullptr;
}
