#pragma once

#include <string>

// The part of url after its last '/', or the whole url when it holds none.
[[nodiscard]] std::string GetURLFileName(const std::string& url);

struct ListUrlParts {
    std::string ListName;
    std::string BaseURL; // the list's folder, without the '/' in front of ListName
};

[[nodiscard]] ListUrlParts SplitListURL(const std::string& listURL);
