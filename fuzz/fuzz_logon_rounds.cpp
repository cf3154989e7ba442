// The proxy logon rounds over whatever a proxy answers: they end within the round limit, and
// every request they send is one well-formed head.
#include "fuzz/check.h"
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/memory_transport.h"
#include "http/proxy_logon_rounds.h"

namespace {

// A logon that answers every challenge with a token naming it.
class EchoLogon final : public ProxyLogon {
public:
    std::optional<std::string> Answer(std::string_view challenge) override {
        return "answer:" + std::string(challenge.substr(0, 64));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<Connection> link =
        std::make_unique<Connection>(std::make_unique<MemoryTransport>(input), "http", "p", 8080);
    ReplyHead head;
    if (link->ReadHead(head, 1000) != HttpError::None || head.Status != 407) {
        return 0;
    }
    int sent = 0;
    int reconnects = 0;
    const ProxyRequest request{
        [&](const std::string& authorization) {
            ++sent;
            FUZZ_CHECK(authorization.find_first_of("\r\n") == std::string::npos);
            return "GET http://s/ HTTP/1.1\r\nProxy-Authorization: " + authorization + "\r\n\r\n";
        },
        [&](std::unique_ptr<Connection>& fresh) {
            ++reconnects;
            fresh = std::make_unique<Connection>(std::make_unique<MemoryTransport>(""), "http", "p",
                                                 8080);
            return HttpError::None;
        },
        "p",
        1000,
        1000,
        true};
    const LogonStarter start = [](const std::string&, const std::string&) {
        return std::make_unique<EchoLogon>();
    };
    (void)AnswerProxyLogon(link, request, start, head);
    FUZZ_CHECK(sent <= MaxLogonRounds);
    FUZZ_CHECK(reconnects <= 1);
    return 0;
}
