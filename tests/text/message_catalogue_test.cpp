#include <gtest/gtest.h>

#include "text/message_catalogue.h"

namespace {

// One message with the values put into it and the complete text expected in each language. Values
// are strings, numbers included, and their order matters: for MsgWritten the file name comes first
// and the byte count second.
struct CatalogueCase {
    MessageKey Key;
    std::vector<std::string> Values;
    const char* English;
    const char* Korean;
};

const CatalogueCase Cases[] = {
    {MessageKey::MsgNoParameter, {}, "There is no parameter.", "파라미터가 없습니다."},
    {MessageKey::MsgQuitting, {}, "Qutting", "종료 합니다."},
    {MessageKey::MsgBannerTitle, {}, "Corvane Program.", "Corvane 프로그램."},
    {MessageKey::MsgPreparing,
     {},
     "Preparing to installation ...",
     "설치를 준비 합니다. 잠시만 기다려 주세요 ..."},
    {MessageKey::MsgConnecting, {}, "connecting to server", "서버에 접속 합니다."},
    {MessageKey::MsgServerNoResponse,
     {},
     "ERROR : server not response.",
     "오류 : 서버에서 응답이 없습니다."},
    {MessageKey::MsgReceivingList,
     {},
     "Recieving datas from server ...",
     "서버로 부터 자료를 받아 옵니다 ..."},
    {MessageKey::MsgListFailed,
     {},
     "ERROR : Can not recieved list.",
     "오류 : 서버에 목록이 없습니다."},
    {MessageKey::MsgNoFiles, {}, "ERROR : There is no files.", "오류 : 파일이 없습니다."},
    {MessageKey::MsgStartingDownload,
     {},
     "Starting download from server ...",
     "서버로 부터 다운로드를 시작 합니다 ..."},
    {MessageKey::MsgFirstIsExecutable,
     {},
     "First file is executive. It may lunches automatically.",
     "첫번째 파일이 실행 파일이므로 설치 완료 후 자동 실행 합니다."},
    {MessageKey::MsgCompleting, {}, "Completing updates ...", "업데이트를 종료 중 입니다 ..."},
    {MessageKey::MsgFilesFound, {"0"}, "Total 0 files found.", "총 0 개의 파일이 있습니다."},
    {MessageKey::MsgLogWritten,
     {"updated_2008-05-12.log"},
     "Log file - updated_2008-05-12.log will be written.",
     "로그 파일 updated_2008-05-12.log이 기록 되었습니다."},
    {MessageKey::MsgDownloading,
     {"lib/core.dll"},
     "> downloading lib/core.dll ....",
     "> 다운로드 - lib/core.dll ..."},
    {MessageKey::MsgDownloadError,
     {"data/a b.dat"},
     ">> Error while downloading data/a b.dat.",
     ">> 다운로드 오류 - data/a b.dat."},
    {MessageKey::MsgWritten,
     {"setup.exe", "-1"},
     "> setup.exe was written as -1 bytes.",
     "> setup.exe 이 -1 바이트 기록 되었습니다."},
    {MessageKey::MsgProxyUnusable,
     {"socks5://p:1080"},
     "Proxy setting \"socks5://p:1080\" cannot be used; connecting without it.",
     "프록시 설정 \"socks5://p:1080\" 을(를) 사용할 수 없어 프록시 없이 접속 합니다."},
    {MessageKey::MsgProxyRefused,
     {},
     "ERROR : the proxy refused the request.",
     "오류 : 프록시가 요청을 거부 했습니다."},
    {MessageKey::MsgRestored,
     {},
     "The files of this run were put back as they were.",
     "이번 업데이트로 바뀐 파일을 원래대로 되돌렸습니다."},
    {MessageKey::MsgSigned,
     {},
     "The update is signed by the publisher.",
     "게시자의 서명을 확인했습니다."},
    {MessageKey::MsgListNotSigned,
     {},
     "The update list is not signed by the publisher.",
     "업데이트 목록에 게시자의 서명이 없습니다."},
    {MessageKey::MsgFileNotSigned,
     {"lib/core.dll"},
     "> lib/core.dll does not match the publisher's signature.",
     "> lib/core.dll 파일이 게시자의 서명과 맞지 않습니다."},
    {MessageKey::MsgKeyUnreadable,
     {},
     "The publisher's key (corvane.pub) cannot be read.",
     "게시자 키(corvane.pub)를 읽을 수 없습니다."},
    {MessageKey::MsgUndoStuck,
     {},
     "An earlier update could not be put back; see the folder corvane-undo.",
     "이전 업데이트를 되돌리지 못했습니다. corvane-undo 폴더를 확인하십시오."},
    {MessageKey::MsgBusy,
     {},
     "Another update is running in this folder.",
     "이 폴더에서 다른 업데이트가 진행 중입니다."},
    {MessageKey::MsgOlderRelease,
     {},
     "The update is older than the one installed.",
     "설치된 것보다 오래된 업데이트입니다."},
    {MessageKey::MsgExpired,
     {},
     "The publisher's signature on this update has expired.",
     "이 업데이트에 대한 게시자의 서명이 만료되었습니다."},
    {MessageKey::MsgUpToDate,
     {"lib/b.txt"},
     "> lib/b.txt is already up to date.",
     "> lib/b.txt 파일은 이미 최신입니다."},
    {MessageKey::MsgElevating,
     {},
     "This folder cannot be written; asking for administrator rights.",
     "이 폴더에 쓸 수 없어 관리자 권한을 요청합니다."},
    {MessageKey::MsgNotElevated,
     {},
     "Administrator rights were not given.",
     "관리자 권한을 받지 못했습니다."},
    {MessageKey::MsgRetrying,
     {"big.bin", "2"},
     "> big.bin: trying again (2 of 3).",
     "> big.bin 파일을 다시 받습니다 (2/3)."},
    {MessageKey::MsgNotYet,
     {},
     "The new version is reaching computers step by step; this one gets it later.",
     "새 버전은 단계적으로 배포되고 있습니다. 이 컴퓨터에는 나중에 설치됩니다."},
    {MessageKey::MsgRecordDamaged,
     {},
     "The record of the installed update (corvane-release) is damaged; this update is installed "
     "as a first one.",
     "설치된 업데이트의 기록(corvane-release)이 손상되어 이 업데이트를 처음 설치하듯 설치합니다."},
    {MessageKey::MsgKeptSumsDamaged,
     {},
     "The kept copy of the installed update's SHA256SUMS (corvane-release.sums) is damaged; files "
     "the new update no longer lists are left in place.",
     "설치된 업데이트의 SHA256SUMS 사본(corvane-release.sums)이 손상되어 새 업데이트에 없는 "
     "파일을 그대로 둡니다."},
    {MessageKey::MsgInstallIdDamaged,
     {},
     "The install id (corvane-install-id) is damaged and is made anew; this computer's place in "
     "staged updates changes.",
     "설치 ID(corvane-install-id)가 손상되어 새로 만듭니다. 단계적 배포에서 이 컴퓨터의 순서가 "
     "바뀝니다."},
};

TEST(MessageCatalogue, EveryKeyInBothLanguages) {
    // A key added to the catalogue without a row here stops the test at this line, before any text
    // is compared.
    ASSERT_EQ(std::size(Cases), static_cast<std::size_t>(MessageKeyCount));
    for (const CatalogueCase& c : Cases) {
        // The second argument chooses the language: false gives English, true Korean. The same
        // values go into both.
        EXPECT_EQ(MessageText(c.Key, false, c.Values), c.English);
        EXPECT_EQ(MessageText(c.Key, true, c.Values), c.Korean);
    }
}

TEST(MessageCatalogue, ValuesAreInsertedUnchanged) {
    // 4294967296 is 2 to the power 32, one more than an unsigned 32-bit number can hold. It must
    // come out digit for digit, so the catalogue may not turn it into a narrower number on the
    // way.
    EXPECT_EQ(MessageText(MessageKey::MsgWritten, false, {"big.bin", "4294967296"}),
              "> big.bin was written as 4294967296 bytes.");
    // No thousands separators are added, in Korean either.
    EXPECT_EQ(MessageText(MessageKey::MsgFilesFound, true, {"1234567"}),
              "총 1234567 개의 파일이 있습니다.");
}

TEST(MessageCatalogue, BannerHasTwoCreditLines) {
    // The count is checked first because the loop below would pass on an empty list without
    // looking at anything.
    EXPECT_EQ(BannerCreditLines().size(), 2u);
    for (const std::string& line : BannerCreditLines()) {
        EXPECT_FALSE(line.empty());
    }
}

} // namespace
