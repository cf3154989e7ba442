#include "ui/rtf_writer.h"

#include <cstdint>
#include <cstdio>
#include <iconv.h>
#include <string_view>

namespace {

// Decodes one UTF-8 sequence at text[pos]; a malformed byte stands for itself as U+FFFD.
char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
    // The lead byte's high bits give the length; a stray continuation byte, or 0xF8 and above,
    // gives 0. The caller must keep pos below text.size().
    const auto lead = static_cast<unsigned char>(text[pos]);
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                     : (lead >> 3) == 0x1E  ? 4
                                                            : 0;
    if (length == 0 || pos + static_cast<std::size_t>(length) > text.size()) {
        ++pos;
        return 0xFFFD;
    }
    // The mask keeps the lead's payload bits, 0x0F for three bytes. EC 84 A4 goes from 0xC to
    // 0x304 to 0xC124.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + static_cast<std::size_t>(i)]);
        if ((next & 0xC0) != 0x80) {
            // Only the lead is used up, so the byte that broke the sequence is decoded by itself
            // next time.
            ++pos;
            return 0xFFFD;
        }
        value = (value << 6) | (next & 0x3F);
    }
    pos += static_cast<std::size_t>(length);
    return value;
}

// Owns one iconv handle, hence no copies: two owners would close it twice. If the conversion
// cannot be opened, every character encodes as "?" and the document is still made.
class Cp949Encoder {
public:
    Cp949Encoder() : Handle(iconv_open("CP949", "UTF-32LE")) {}
    ~Cp949Encoder() {
        if (Handle != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(Handle);
        }
    }
    Cp949Encoder(const Cp949Encoder&) = delete;
    Cp949Encoder& operator=(const Cp949Encoder&) = delete;

    std::string Encode(char32_t codePoint) {
        if (Handle == reinterpret_cast<iconv_t>(-1)) {
            return "?";
        }
        char input[4];
        for (int i = 0; i < 4; ++i) {
            // Lowest byte first, as UTF-32LE asks, whatever the machine's own byte order.
            input[i] = static_cast<char>((codePoint >> (8 * i)) & 0xFF);
        }
        char output[8];
        char* in = input;
        char* out = output;
        std::size_t inLeft = sizeof input;
        std::size_t outLeft = sizeof output;
        // Puts the converter back in its initial state, so that nothing carries over from the
        // previous character.
        iconv(Handle, nullptr, nullptr, nullptr, nullptr);
        if (iconv(Handle, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
            return "?";
        }
        return std::string(output, static_cast<std::size_t>(out - output));
    }

private:
    iconv_t Handle;
};

void AppendUnicode(std::string& rtf, char32_t codePoint, Cp949Encoder& encoder,
                   std::size_t& fallbackBytes) {
    const std::string fallback = encoder.Encode(codePoint);
    if (fallback.size() != fallbackBytes) {
        fallbackBytes = fallback.size();
        rtf += "\\uc" + std::to_string(fallbackBytes) + " ";
    }
    const auto writeUnit = [&](std::uint32_t unit, bool withFallback) {
        // RTF takes the number as signed 16 bits: 0xC124 is 49444 and is written as -16092.
        rtf += "\\u" + std::to_string(static_cast<std::int16_t>(unit));
        if (withFallback) {
            for (const char byte : fallback) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\'%02x", static_cast<unsigned char>(byte));
                rtf += hex;
            }
        } else {
            rtf += std::string(fallbackBytes, '?');
        }
    };
    // Beyond 16 bits a surrogate pair is needed: U+1F600 has offset 0xF600 and gives 0xD83D and
    // 0xDE00. The first half gets question marks as filler, because the reader skips fallbackBytes
    // bytes after it too.
    if (codePoint > 0xFFFF) {
        const std::uint32_t offset = codePoint - 0x10000;
        writeUnit(0xD800 + (offset >> 10), false);
        writeUnit(0xDC00 + (offset & 0x3FF), true);
    } else {
        writeUnit(codePoint, true);
    }
}

void AppendLine(std::string& rtf, std::string_view line, Cp949Encoder& encoder,
                std::size_t& fallbackBytes) {
    for (std::size_t pos = 0; pos < line.size();) {
        const char32_t codePoint = NextCodePoint(line, pos);
        if (codePoint == '\\' || codePoint == '{' || codePoint == '}') {
            rtf += '\\';
            rtf += static_cast<char>(codePoint);
        } else if (codePoint == '\t') {
            // The space ends the control word and is not shown as text.
            rtf += "\\tab ";
        } else if (codePoint < 0x20) {
            // Other control characters, line breaks included, become a space, so one line stays
            // one paragraph.
            rtf += ' ';
        } else if (codePoint < 0x80) {
            rtf += static_cast<char>(codePoint);
        } else {
            AppendUnicode(rtf, codePoint, encoder, fallbackBytes);
        }
    }
}

} // namespace

std::string RtfDocument(const std::vector<std::string>& lines) {
    // Tahoma, character set 129 (Hangul); 11 pixels at 96 dpi is 8 points (\fs16).
    std::string rtf = "{\\rtf1\\ansi\\ansicpg949\\deff0\\deflang1042"
                      "{\\fonttbl{\\f0\\fswiss\\fcharset129 Tahoma;}}\n"
                      "\\viewkind4\\uc1\\pard\\f0\\fs16 ";
    Cp949Encoder encoder;
    std::size_t fallbackBytes = 1;
    for (const std::string& line : lines) {
        AppendLine(rtf, line, encoder, fallbackBytes);
        rtf += "\\par\n";
    }
    rtf += "}\n";
    return rtf;
}
