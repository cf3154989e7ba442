#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Where a body goes while it arrives: each take is handed over in order, the same takes that
// drive the progress handler.
class BodySink {
public:
    virtual ~BodySink() = default;
    // false refuses the body: the request then fails.
    [[nodiscard]] virtual bool Take(std::string_view piece) = 0;
};

// Keeps a body in memory, up to a limit; a longer body is refused rather than exhausting
// memory.
class StringSink final : public BodySink {
public:
    StringSink(std::string& out, std::size_t limit) : Out(out), Limit(limit) {}
    bool Take(std::string_view piece) override {
        if (piece.size() > Limit - Out.size()) {
            return false;
        }
        Out.append(piece);
        return true;
    }

private:
    std::string& Out;
    std::size_t Limit;
};
