#pragma once

// A connection that replays fuzz bytes in pieces of the sizes the input chooses, then ends.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/transport.h"

class MemoryTransport final : public Transport {
public:
    explicit MemoryTransport(std::string_view bytes) : Bytes(bytes) {}
    TransportError Send(std::string_view, int) override { return TransportError::None; }
    ReceiveResult Receive(char* buffer, std::size_t size, int) override {
        const std::size_t piece = std::min({size, Bytes.size(), NextPiece()});
        std::memcpy(buffer, Bytes.data(), piece);
        Bytes.remove_prefix(piece);
        return {piece, TransportError::None};
    }
    bool ClosedWhileIdle() override { return Bytes.empty(); }

private:
    std::size_t NextPiece() { return 1 + (Calls++ * 7919) % 4096; }
    std::string_view Bytes;
    std::size_t Calls = 0;
};
