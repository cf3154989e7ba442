#pragma once

#include <array>
#include <string_view>

// The captions a Korean run gives its window (UTF-8); both windows take them from here. The
// English ones are each window's own, as its controls are made.
struct WindowCaptions {
    std::string_view FilesBox;
    std::string_view NoFile;
    std::string_view SequenceTitle;
    std::array<std::string_view, 5> Steps;
};

inline constexpr WindowCaptions KoreanCaptions{
    "설치 정보",
    "파일 없음",
    "Corvane",
    {"서버에 접속", "업데이트 정보 수신", "설치 준비", "설치 중", "설치 종료"},
};
