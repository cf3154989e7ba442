#include "text/rtf_writer.h"

#include <cstdint>
#include <string_view>

namespace {

// Decodes one UTF-8 sequence at text[pos]; a malformed byte stands for itself as U+FFFD.
char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    const int length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
    if (length == 0 || pos + static_cast<std::size_t>(length) > text.size()) {
        ++pos;
        return 0xFFFD;
    }
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + static_cast<std::size_t>(i)]);
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no characters either.
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        ++pos;
        return 0xFFFD;
    }
    pos += static_cast<std::size_t>(length);
    return value;
}

// Each character outside ASCII is a \uN escape (N signed 16-bit, as RTF prescribes) with a
// one-character '?' fallback (\uc1, written as \'3f): readers handle a single-byte fallback
// reliably, while multi-byte code page fallbacks trip some of them into showing stray characters.
void AppendUnicode(std::string& rtf, char32_t codePoint) {
    const auto writeUnit = [&](std::uint32_t unit) {
        rtf += "\\u" + std::to_string(static_cast<std::int16_t>(unit)) + "\\'3f";
    };
    if (codePoint > 0xFFFF) {
        const std::uint32_t offset = codePoint - 0x10000;
        writeUnit(0xD800 + (offset >> 10));
        writeUnit(0xDC00 + (offset & 0x3FF));
    } else {
        writeUnit(codePoint);
    }
}

void AppendLine(std::string& rtf, std::string_view line) {
    for (std::size_t pos = 0; pos < line.size();) {
        const char32_t codePoint = NextCodePoint(line, pos);
        if (codePoint == '\\' || codePoint == '{' || codePoint == '}') {
            rtf += '\\';
            rtf += static_cast<char>(codePoint);
        } else if (codePoint == '\t') {
            rtf += "\\tab ";
        } else if (codePoint < 0x20) {
            rtf += ' ';
        } else if (codePoint < 0x80) {
            rtf += static_cast<char>(codePoint);
        } else {
            AppendUnicode(rtf, codePoint);
        }
    }
}

} // namespace

std::string RtfDocument(const std::vector<std::string>& lines) {
    // Tahoma, character set 129 (Hangul); 11 pixels at 96 dpi is 8 points (\fs16).
    std::string rtf = "{\\rtf1\\ansi\\ansicpg949\\deff0\\deflang1042"
                      "{\\fonttbl{\\f0\\fswiss\\fcharset129 Tahoma;}}\n"
                      "\\viewkind4\\uc1\\pard\\f0\\fs16 ";
    for (const std::string& line : lines) {
        AppendLine(rtf, line);
        rtf += "\\par\n";
    }
    rtf += "}\n";
    return rtf;
}
