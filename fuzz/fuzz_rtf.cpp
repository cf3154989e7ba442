// The RTF writer given any log text: braces balance, and reading the document back gives every
// printable ASCII byte of the text in order, each line as one paragraph.
#include "fuzz/check.h"
#include <cstdint>
#include <string>
#include <vector>

#include "text/rtf_writer.h"

namespace {

// The text of the document's body as a reader sees it, ASCII only, one '\n' per paragraph.
std::string ReadBack(const std::string& rtf) {
    const std::string start = "\\fs16 ";
    std::size_t at = rtf.find(start) + start.size();
    std::string text;
    while (at < rtf.size()) {
        const char c = rtf[at];
        if (c == '}' || c == '\n') {
            ++at;
            continue;
        }
        if (c != '\\') {
            text += c;
            ++at;
            continue;
        }
        const char next = rtf[at + 1];
        if (next == '\\' || next == '{' || next == '}') {
            text += next;
            at += 2;
        } else if (rtf.compare(at, 5, "\\par\n") == 0) {
            text += '\n';
            at += 5;
        } else if (rtf.compare(at, 5, "\\tab ") == 0) {
            text += '\t';
            at += 5;
        } else if (next == 'u') {
            at = rtf.find("\\'3f", at) + 4; // a character outside ASCII
        } else {
            FUZZ_CHECK(!"an escape the writer never makes");
        }
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    std::string expected;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = input.find('\n', start);
        lines.push_back(input.substr(start, end == std::string::npos ? end : end - start));
        for (const char c : lines.back()) {
            const auto byte = static_cast<unsigned char>(c);
            expected += byte == '\t' ? '\t' : byte < 0x20 ? ' ' : byte < 0x80 ? c : '\0';
        }
        expected += '\n';
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    std::erase(expected, '\0');
    const std::string rtf = RtfDocument(lines);
    int depth = 0;
    for (std::size_t i = 0; i < rtf.size(); ++i) {
        if (rtf[i] == '\\') {
            ++i; // an escaped character never opens or closes a group
        } else if (rtf[i] == '{') {
            ++depth;
        } else if (rtf[i] == '}') {
            --depth;
            FUZZ_CHECK(depth >= 0);
        }
    }
    FUZZ_CHECK(depth == 0);
    FUZZ_CHECK(ReadBack(rtf) == expected);
    return 0;
}
