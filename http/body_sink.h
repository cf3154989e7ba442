#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Where a body goes while it arrives: each take is handed over in order, the same takes that
// drive the progress handler.
class BodySink {
public:
    virtual ~BodySink() = default;
    // false refuses the body: the request then fails.
    [[nodiscard]] virtual bool Take(std::string_view piece) = 0;
    // A resumed body turned out to have changed: what came so far goes, and the whole body
    // follows. false (the default) refuses that: the request then fails.
    [[nodiscard]] virtual bool StartOver() { return false; }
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

// Hands on at most size bytes of a body to out; a longer body is refused (Overran then tells).
class CappedSink final : public BodySink {
public:
    CappedSink(BodySink& out, std::uint64_t size) : Out(out), Size(size) {}
    bool Take(std::string_view piece) override {
        if (piece.size() > Size - Taken) {
            Overran = true;
            return false;
        }
        Taken += piece.size();
        return Out.Take(piece);
    }
    [[nodiscard]] std::uint64_t Received() const { return Taken; }
    [[nodiscard]] bool Overrun() const { return Overran; }

private:
    BodySink& Out;
    std::uint64_t Size;
    std::uint64_t Taken = 0;
    bool Overran = false;
};

// Takes a body that is only read to be dropped (a redirect's, a proxy's refusal) so that its
// connection can be used again: a longer one is refused, and the caller gives up the
// connection instead of reading on.
class DroppedBodySink final : public BodySink {
public:
    static constexpr std::size_t MaxBytes = 1024 * 1024;
    bool Take(std::string_view piece) override {
        if (piece.size() > MaxBytes - Taken) {
            return false;
        }
        Taken += piece.size();
        return true;
    }

private:
    std::size_t Taken = 0;
};
