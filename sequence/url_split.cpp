#include "sequence/url_split.h"

std::string GetURLFileName(const std::string& url) {
    const std::size_t slash = url.rfind('/');
    if (slash == std::string::npos) {
        return url;
    }
    return url.substr(slash + 1);
}

ListUrlParts SplitListURL(const std::string& listURL) {
    ListUrlParts parts;
    parts.ListName = GetURLFileName(listURL);
    // One character more than the name goes: the '/' before it. A text without '/' leaves a
    // negative length, which means an empty base.
    const auto baseLength =
        static_cast<long long>(listURL.size()) - static_cast<long long>(parts.ListName.size()) - 1;
    if (baseLength > 0) {
        parts.BaseURL = listURL.substr(0, static_cast<std::size_t>(baseLength));
    }
    return parts;
}
