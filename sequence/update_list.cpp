#include "sequence/update_list.h"

#include <array>

namespace {

constexpr char Quote = '"';
constexpr char Comma = ',';

bool IsSeparatorByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 1 && byte <= 32;
}

// Bytes that end an unquoted entry: ',' and codes 0..32.
struct EntryEndTable {
    std::array<bool, 256> Ends{};
    constexpr EntryEndTable() {
        for (int byte = 0; byte <= 32; ++byte) {
            Ends[static_cast<std::size_t>(byte)] = true;
        }
        Ends[static_cast<unsigned char>(Comma)] = true;
    }
};
constexpr EntryEndTable EntryEnds;

class ListScanner {
public:
    ListScanner(std::string_view text, std::size_t maxEntries)
        : Text(text), MaxEntries(maxEntries) {}

    std::optional<std::vector<std::string>> Split() {
        std::vector<std::string> entries;
        SkipSeparators();
        while (!AtEnd()) {
            if (entries.size() == MaxEntries) {
                return std::nullopt;
            }
            entries.push_back(Current() == Quote ? ReadQuoted() : ReadUnquoted());
            SkipSeparators();
            if (!AtEnd() && Current() == Comma) {
                if (Pos + 1 == Text.size()) {
                    if (entries.size() == MaxEntries) {
                        return std::nullopt;
                    }
                    entries.emplace_back();
                }
                ++Pos;
                SkipSeparators();
            }
        }
        return entries;
    }

private:
    bool AtEnd() const { return Pos >= Text.size(); }
    char Current() const { return Text[Pos]; }

    void SkipSeparators() {
        while (!AtEnd() && IsSeparatorByte(Current())) {
            ++Pos;
        }
    }

    std::string ReadUnquoted() {
        const std::size_t start = Pos;
        const char* bytes = Text.data();
        const std::size_t size = Text.size();
        while (Pos < size && !EntryEnds.Ends[static_cast<unsigned char>(bytes[Pos])]) {
            ++Pos;
        }
        return std::string(Text.substr(start, Pos - start));
    }

    // An unclosed quote takes the rest of the body, keeping its last byte: dropping it would
    // silently change a file name.
    std::string ReadQuoted() {
        std::string entry;
        ++Pos;
        while (!AtEnd()) {
            const std::size_t quote = Text.find(Quote, Pos);
            if (quote == std::string_view::npos) {
                entry.append(Text.substr(Pos));
                Pos = Text.size();
                break;
            }
            entry.append(Text.substr(Pos, quote - Pos));
            Pos = quote;
            // In "a""b" the quote at 2 is followed by another, so one quote is kept and reading
            // goes on at 4; the quote at 5 stands alone and closes the entry a"b.
            if (Pos + 1 < Text.size() && Text[Pos + 1] == Quote) {
                entry += Quote;
                Pos += 2;
                continue;
            }
            ++Pos;
            return entry;
        }
        return entry;
    }

    std::string_view Text;
    std::size_t MaxEntries;
    std::size_t Pos = 0;
};

} // namespace

std::optional<std::vector<std::string>> SplitUpdateList(std::string_view body,
                                                        std::size_t maxEntries) {
    const std::size_t nul = body.find('\0');
    if (nul != std::string_view::npos) {
        body = body.substr(0, nul);
    }
    return ListScanner(body, maxEntries).Split();
}
