#pragma once

#include <string>
#include <vector>

// Every line the program logs comes from this catalogue, in English or Korean (UTF-8 bytes).
enum class MessageKey {
    MsgNoParameter,
    MsgQuitting,
    MsgBannerTitle,
    MsgPreparing,
    MsgConnecting,
    MsgServerNoResponse,
    MsgReceivingList,
    MsgListFailed,
    MsgNoFiles,
    MsgStartingDownload,
    MsgFirstIsExecutable,
    MsgCompleting,
    // Composed: fixed pieces with values between them.
    MsgFilesFound,    // count
    MsgLogWritten,    // log file name
    MsgDownloading,   // entry
    MsgDownloadError, // entry
    MsgWritten,       // entry, bytes
    // Behind a proxy: a setting that cannot be used, and a proxy that refused.
    MsgProxyUnusable, // the setting as written
    MsgProxyRefused,
    // A run that failed put back what it had changed.
    MsgRestored,
    // Signed updates.
    MsgSigned,
    MsgListNotSigned,
    MsgFileNotSigned, // entry
    MsgKeyUnreadable,
    // One run per folder, and a put-back that could not be completed.
    MsgUndoStuck,
    MsgBusy,
    // A signed release older than the one installed, or past its expiry.
    MsgOlderRelease,
    MsgExpired,
    // A signed run found the entry's file already as signed.
    MsgUpToDate, // entry
    // A working directory the user may not write: administrator rights asked for.
    MsgElevating,
    MsgNotElevated,
    // A request that failed for a passing reason is asked again.
    MsgRetrying, // file name, the try again (1 to 3)
    // A staged rollout has not reached this install yet.
    MsgNotYet,
    // A signed run found one of Corvane's own records damaged and went on without it.
    MsgRecordDamaged,
    MsgKeptSumsDamaged,
    MsgInstallIdDamaged,
};

inline constexpr int MessageKeyCount = static_cast<int>(MessageKey::MsgInstallIdDamaged) + 1;

// The fixed text of a key, or the composed text with the values inserted unchanged. Missing
// values count as empty, extra values are ignored. Reads only constant tables: any thread may
// call it.
[[nodiscard]] std::string MessageText(MessageKey key, bool useKorean,
                                      const std::vector<std::string>& values = {});

// The two banner lines that follow MsgBannerTitle; they carry no key and are the same in both
// languages.
[[nodiscard]] const std::vector<std::string>& BannerCreditLines();
