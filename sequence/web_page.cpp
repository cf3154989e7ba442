/*
 * Judges an answer by its declared content type first and by the first characters of its body
 * second. Either sign is enough, so a page served under another type is still caught by its
 * opening tag.
 */
#include "sequence/web_page.h"

#include "encoding/ascii.h"

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// Only text is lowered, so prefix must be given in lower case.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ToLowerAscii(text.substr(0, prefix.size())) == prefix;
}

} // namespace

bool IsWebPage(const std::optional<std::string>& contentType, std::string_view body) {
    if (contentType) {
        // Parameters are cut off: "Text/HTML; charset=utf-8" leaves "Text/HTML", which matches
        // once lowered.
        const std::string_view type =
            TrimBlanks(std::string_view(*contentType)
                           .substr(0, std::min(contentType->find(';'), contentType->size())));
        if (ToLowerAscii(type) == "text/html") {
            return true;
        }
    }
    if (body.substr(0, ByteOrderMark.size()) == ByteOrderMark) {
        body.remove_prefix(ByteOrderMark.size());
    }
    const std::size_t start = body.find_first_not_of(" \t\r\n");
    // An empty or blank body is no page, and npos must not reach remove_prefix.
    if (start == std::string_view::npos) {
        return false;
    }
    body.remove_prefix(start);
    return StartsWithIgnoringCase(body, "<!doctype html") || StartsWithIgnoringCase(body, "<html");
}
