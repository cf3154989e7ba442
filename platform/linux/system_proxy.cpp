#include "platform/system_proxy.h"

// The environment is the Linux way of setting a proxy; it is read by the client itself.
std::optional<SystemProxySetting> UserSystemProxy() {
    return std::nullopt;
}

std::optional<std::string> ResolveAutomaticProxy(const SystemProxySetting&, const std::string&,
                                                 int) {
    return std::nullopt;
}
