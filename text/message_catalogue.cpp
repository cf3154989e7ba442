#include "text/message_catalogue.h"

#include <array>

namespace {

struct MessageTexts {
    // Fixed texts have one piece; a composed text has one more piece than it has values.
    std::vector<const char*> English;
    // Needs as many pieces as the English text and takes the values in the same order, because
    // callers pass one list of values whatever the language.
    std::vector<const char*> Korean;
};

const std::array<MessageTexts, MessageKeyCount>& Catalogue() {
    static const std::array<MessageTexts, MessageKeyCount> texts = {{
        {{"There is no parameter."}, {"파라미터가 없습니다."}},
        {{"Qutting"}, {"종료 합니다."}},
        {{"Corvane Program."}, {"Corvane 프로그램."}},
        {{"Preparing to installation ..."}, {"설치를 준비 합니다. 잠시만 기다려 주세요 ..."}},
        {{"connecting to server"}, {"서버에 접속 합니다."}},
        {{"ERROR : server not response."}, {"오류 : 서버에서 응답이 없습니다."}},
        {{"Recieving datas from server ..."}, {"서버로 부터 자료를 받아 옵니다 ..."}},
        {{"ERROR : Can not recieved list."}, {"오류 : 서버에 목록이 없습니다."}},
        {{"ERROR : There is no files."}, {"오류 : 파일이 없습니다."}},
        {{"Starting download from server ..."}, {"서버로 부터 다운로드를 시작 합니다 ..."}},
        {{"First file is executive. It may lunches automatically."},
         {"첫번째 파일이 실행 파일이므로 설치 완료 후 자동 실행 합니다."}},
        {{"Completing updates ..."}, {"업데이트를 종료 중 입니다 ..."}},
        {{"Total ", " files found."}, {"총 ", " 개의 파일이 있습니다."}},
        {{"Log file - ", " will be written."}, {"로그 파일 ", "이 기록 되었습니다."}},
        {{"> downloading ", " ...."}, {"> 다운로드 - ", " ..."}},
        {{">> Error while downloading ", "."}, {">> 다운로드 오류 - ", "."}},
        {{"> ", " was written as ", " bytes."}, {"> ", " 이 ", " 바이트 기록 되었습니다."}},
        {{"Proxy setting \"", "\" cannot be used; connecting without it."},
         {"프록시 설정 \"", "\" 을(를) 사용할 수 없어 프록시 없이 접속 합니다."}},
        {{"ERROR : the proxy refused the request."}, {"오류 : 프록시가 요청을 거부 했습니다."}},
        {{"The files of this run were put back as they were."},
         {"이번 업데이트로 바뀐 파일을 원래대로 되돌렸습니다."}},
        {{"The update is signed by the publisher."}, {"게시자의 서명을 확인했습니다."}},
        {{"The update list is not signed by the publisher."},
         {"업데이트 목록에 게시자의 서명이 없습니다."}},
        {{"> ", " does not match the publisher's signature."},
         {"> ", " 파일이 게시자의 서명과 맞지 않습니다."}},
        {{"The publisher's key (corvane.pub) cannot be read."},
         {"게시자 키(corvane.pub)를 읽을 수 없습니다."}},
        {{"An earlier update could not be put back; see the folder corvane-undo."},
         {"이전 업데이트를 되돌리지 못했습니다. corvane-undo 폴더를 확인하십시오."}},
        {{"Another update is running in this folder."},
         {"이 폴더에서 다른 업데이트가 진행 중입니다."}},
        {{"The update is older than the one installed."}, {"설치된 것보다 오래된 업데이트입니다."}},
        {{"The publisher's signature on this update has expired."},
         {"이 업데이트에 대한 게시자의 서명이 만료되었습니다."}},
        {{"> ", " is already up to date."}, {"> ", " 파일은 이미 최신입니다."}},
        {{"This folder cannot be written; asking for administrator rights."},
         {"이 폴더에 쓸 수 없어 관리자 권한을 요청합니다."}},
        {{"Administrator rights were not given."}, {"관리자 권한을 받지 못했습니다."}},
        {{"> ", ": trying again (", " of 3)."}, {"> ", " 파일을 다시 받습니다 (", "/3)."}},
        {{"The new version is reaching computers step by step; this one gets it later."},
         {"새 버전은 단계적으로 배포되고 있습니다. 이 컴퓨터에는 나중에 설치됩니다."}},
        {{"The record of the installed update (corvane-release) is damaged; this update is "
          "installed as a first one."},
         {"설치된 업데이트의 기록(corvane-release)이 손상되어 이 업데이트를 처음 설치하듯 "
          "설치합니다."}},
        {{"The kept copy of the installed update's SHA256SUMS (corvane-release.sums) is damaged; "
          "files the new update no longer lists are left in place."},
         {"설치된 업데이트의 SHA256SUMS 사본(corvane-release.sums)이 손상되어 새 업데이트에 "
          "없는 파일을 그대로 둡니다."}},
        {{"The install id (corvane-install-id) is damaged and is made anew; this computer's "
          "place in staged updates changes."},
         {"설치 ID(corvane-install-id)가 손상되어 새로 만듭니다. 단계적 배포에서 이 컴퓨터의 "
          "순서가 바뀝니다."}},
    }};
    return texts;
}

} // namespace

std::string MessageText(MessageKey key, bool useKorean, const std::vector<std::string>& values) {
    // The index is not checked, so key must be one of the named enumerators.
    const MessageTexts& texts = Catalogue()[static_cast<std::size_t>(key)];
    const std::vector<const char*>& pieces = useKorean ? texts.Korean : texts.English;
    std::string line;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Value i - 1 goes in front of piece i. MsgRetrying with "a.zip" and "2" starts with "> ",
        // adds "a.zip" and ": trying again (", then "2" and " of 3).". The pieces set the number
        // of rounds, so a fixed text with its single piece never takes a value.
        if (i > 0 && i - 1 < values.size()) {
            line += values[i - 1];
        }
        line += pieces[i];
    }
    return line;
}

// The reference stays valid until the program ends, as the lines are static.
const std::vector<std::string>& BannerCreditLines() {
    static const std::vector<std::string> lines = {
        "Keeps your application up to date.",
        "Made by the Corvane developers.",
    };
    return lines;
}
