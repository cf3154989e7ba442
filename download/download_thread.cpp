#include "download/download_thread.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <utility>

#include "download/entry_path.h"
#include "download/installed_file.h"
#include "download/kill_process.h"
#include "download/patched_entry.h"
#include "download/release_record.h"
#include "platform/file_steps.h"
#include "platform/program_folder.h"
#include "platform/system_text.h"
#include "platform/working_file.h"
#include "signing/publisher_key.h"
#include "signing/trust_anchor.h"
#include "text/message_catalogue.h"

TDownloadThread::TDownloadThread(DownloadHost& host, DownloadRunFields fields,
                                 DownloadPauses pauses)
    : Host(host), Fields(fields), Pauses(pauses) {}

void TDownloadThread::Start() {
    std::thread([this] {
        Execute();
        delete this;
    }).detach();
}

void TDownloadThread::Execute() {
    const std::size_t count = Fields.FileList.size();
    if (Fields.Signed != nullptr) {
        ExecuteStaged();
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!ProcessEntry(i)) {
            return;
        }
    }
    CompletionEnd(count);
}

void TDownloadThread::ExecuteStaged() {
    const std::size_t count = Fields.FileList.size();
    // Every changed file is fetched and checked before anything is stopped or replaced.
    std::vector<std::pair<std::size_t, std::unique_ptr<EntryFileSink>>> staged;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string entryName = ShowEntry(i);
        const Sha256Digest* line = Fields.Signed->Find(entryName);
        if (line != nullptr && IsUpToDate(entryName, *line)) {
            Host.AddLogLine(
                MessageText(MessageKey::MsgUpToDate, Fields.UseKorean, {ShownName(entryName)}));
            Host.SetFilesBarPosition(static_cast<int>(i + 1));
            Host.RedrawFilesBar();
            continue;
        }
        std::unique_ptr<EntryFileSink> body;
        if (const Fetched fetched = FetchEntry(entryName, body); fetched != Fetched::Ok) {
            // Gone before the hand-back: the program may end right after it.
            body.reset();
            staged.clear();
            FetchEnd(fetched, ShownName(entryName));
            return;
        }
        body->ForgetSmallBody();
        CountEntryFetched(i);
        staged.emplace_back(i, std::move(body));
    }
    for (auto& [index, body] : staged) {
        const std::string entryName = TrimEntry(Fields.FileList[index]);
        Host.ShowCurrentFileName(ShownName(entryName));
        const bool installed = InstallEntry(index, entryName, *body);
        body.reset();
        if (!installed) {
            staged.clear();
            FailureEnd(ShownName(entryName), false);
            return;
        }
    }
    if (!RecordsTheRelease()) {
        FailureEnd(ReleaseFileName, false);
        return;
    }
    CompletionEnd(count);
}

bool TDownloadThread::RecordsTheRelease() {
    if (!Fields.Signed->ReleaseTime()) {
        return true;
    }
    return RecordRelease(*Fields.Signed->ReleaseTime(), Fields.Undo) >= 0;
}

std::string TDownloadThread::ShownName(const std::string& entryName) {
    return Utf8FromSystemText(entryName); // the window's and log's text
}

std::string TDownloadThread::ShowEntry(std::size_t index) {
    Host.SetFileBarPosition(100);
    const std::string entryName = TrimEntry(Fields.FileList[index]);
    Host.ShowCurrentFileName(ShownName(entryName));
    Host.ShowFileCounts(std::to_string(index + 1) + "/" + std::to_string(Fields.FileList.size()));
    return entryName;
}

TDownloadThread::Fetched TDownloadThread::FetchEntry(const std::string& entryName,
                                                     std::unique_ptr<EntryFileSink>& body) {
    Host.AddLogLine(
        MessageText(MessageKey::MsgDownloading, Fields.UseKorean, {ShownName(entryName)}));
    const std::string url = Fields.BaseURL + "/" + EntryRequestTarget(entryName);
    std::optional<std::uint64_t> length;
    if (Fields.Signed != nullptr) {
        Patched patched = Patch(entryName, url);
        if (patched.Body) {
            body = std::move(patched.Body);
            return KeepsTheKeyAKey(entryName, *body) ? Fetched::Ok : Fetched::NotSigned;
        }
        length = patched.Length;
    }
    // The body lands on disk as it arrives; the installed file is only replaced later.
    body = std::make_unique<EntryFileSink>(entryName, Fields.Signed != nullptr);
    if (length) {
        body->LimitTo(*length); // a longer body is not the one signed
    }
    if (const HttpResult reply = Fields.Http.GetURL(url, *body);
        !reply.Ok() || body->WriteFailed()) {
        return reply.Error == HttpError::ProxyRefused ? Fetched::ProxyRefused : Fetched::Failed;
    }
    // Nothing is stopped or replaced for a body the publisher did not sign.
    if (!MatchesSignature(entryName, *body) || !KeepsTheKeyAKey(entryName, *body)) {
        return Fetched::NotSigned;
    }
    return Fetched::Ok;
}

Patched TDownloadThread::Patch(const std::string& entryName, const std::string& url) {
    const Sha256Digest* line = Fields.Signed->Find(entryName);
    const std::string controlName = entryName + ControlFileSuffix;
    const Sha256Digest* controlLine = Fields.Signed->Find(controlName);
    if (line == nullptr || controlLine == nullptr) {
        return {};
    }
    const PatchSource source{Fields.Http, url,
                             Fields.BaseURL + "/" + EntryRequestTarget(controlName), *line,
                             *controlLine};
    return PatchEntry(entryName, source);
}

void TDownloadThread::FetchEnd(Fetched fetched, const std::string& shownName) {
    if (fetched == Fetched::NotSigned) {
        NotSignedEnd(shownName);
    } else {
        FailureEnd(shownName, fetched == Fetched::ProxyRefused);
    }
}

void TDownloadThread::CountEntryFetched(std::size_t index) {
    Host.SetFileBarPosition(100);
    std::this_thread::sleep_for(Pauses.AfterBody);
    Host.RedrawFileBar();
    Host.SetFilesBarPosition(static_cast<int>(index + 1));
    std::this_thread::sleep_for(Pauses.AfterFilesBar);
    Host.RedrawFilesBar();
}

bool TDownloadThread::InstallEntry(std::size_t index, const std::string& entryName,
                                   EntryFileSink& body) {
    WriteEntry(entryName, body);
    if (Fields.WrittenBytes == WriteFailed) {
        return false; // a file the system would not take: the run cannot complete
    }
    if (index == 0) {
        Fields.FirstEntryWritten = Fields.WrittenBytes >= 0;
    }
    Host.AddLogLine(MessageText(MessageKey::MsgWritten, Fields.UseKorean,
                                {ShownName(entryName), std::to_string(Fields.WrittenBytes)}));
    return true;
}

bool TDownloadThread::ProcessEntry(std::size_t index) {
    const std::string entryName = ShowEntry(index);
    std::unique_ptr<EntryFileSink> body;
    if (const Fetched fetched = FetchEntry(entryName, body); fetched != Fetched::Ok) {
        // Gone before the hand-back: the program may end right after it.
        body.reset();
        FetchEnd(fetched, ShownName(entryName));
        return false;
    }
    CountEntryFetched(index);
    const bool installed = InstallEntry(index, entryName, *body);
    body.reset();
    if (!installed) {
        // The run cannot complete, and is put back.
        FailureEnd(ShownName(entryName), false);
    }
    return installed;
}

void TDownloadThread::WriteEntry(const std::string& entryName, EntryFileSink& body) {
    Fields.WrittenBytes = -1;
    // Nothing outside the working directory is ever written, and no folder is made for it.
    if (LeavesWorkingDirectory(entryName)) {
        return;
    }
    const auto folder = FirstLevelFolder(entryName);
    // A folder under this run's log name would make the log unwritable and stop an unattended
    // run at the error box.
    if (folder && ImageNamesEqual(*folder, Fields.LogName)) {
        return;
    }
    // What the run keeps to put itself back is never an entry's to write.
    if (ImageNamesEqual(FirstComponent(entryName), std::string(RunUndo::FolderName))) {
        return;
    }
    if (folder && !FolderIsThere(*folder)) {
        // Taken by a file, or (where '\\' separates too) to be made in a folder that is
        // missing or lies outside: the list asks for what cannot be.
        if (PathExists(*folder) || !FolderLiesInside(FolderOfPath(*folder))) {
            return;
        }
        if (!Fields.Undo.NoteFolderMade(*folder) || !EnsureFirstLevelFolder(*folder)) {
            Fields.WrittenBytes = WriteFailed;
            return;
        }
    }
    std::string file = entryName;
    std::replace(file.begin(), file.end(), '\\', '/');
    if (!FolderStaysInside(file)) {
        return; // a folder already there links out of the working directory
    }
    // The trust anchor is never an unsigned list's to write: from then on only its author's
    // releases would install. Nor is the record of the release installed.
    if (Fields.Signed == nullptr && (LandsBesideProgram(file, PublisherKeyFileName) ||
                                     LandsOnWorkingFile(file, ReleaseFileName))) {
        return;
    }
    KillProcessByName(ImageFileNamePart(entryName), file);
    Fields.WrittenBytes = body.SaveAsFile(&Fields.Undo);
}

bool TDownloadThread::MatchesSignature(const std::string& entryName, EntryFileSink& body) const {
    if (Fields.Signed == nullptr) {
        return true;
    }
    const std::optional<Sha256Digest> digest = body.Digest();
    const Sha256Digest* line = Fields.Signed->Find(entryName);
    return digest && line != nullptr && *line == *digest;
}

bool TDownloadThread::KeepsTheKeyAKey(const std::string& entryName,
                                      const EntryFileSink& body) const {
    if (Fields.Signed == nullptr) {
        return true;
    }
    std::string file = entryName;
    std::replace(file.begin(), file.end(), '\\', '/');
    if (!LandsBesideProgram(file, PublisherKeyFileName)) {
        return true;
    }
    return body.SmallBody() && ParsePublisherKey(*body.SmallBody()).has_value();
}

void TDownloadThread::NotSignedEnd(const std::string& shownName) {
    Host.AddLogLine(MessageText(MessageKey::MsgFileNotSigned, Fields.UseKorean, {shownName}));
    Host.HandBack(WorkerEnd::DownloadFailed);
    std::this_thread::sleep_for(Pauses.AfterFailure);
}

void TDownloadThread::CompletionEnd(std::size_t count) {
    // One past the maximum: the bar clamps and shows full.
    Host.SetFilesBarPosition(static_cast<int>(count + 1));
    std::this_thread::sleep_for(Pauses.AtCompletion);
    Host.RedrawFilesBar();
    Host.HandBack(WorkerEnd::AllWritten);
}

void TDownloadThread::FailureEnd(const std::string& entryName, bool proxyRefused) {
    Host.AddLogLine(MessageText(MessageKey::MsgDownloadError, Fields.UseKorean, {entryName}));
    if (proxyRefused) {
        Host.AddLogLine(MessageText(MessageKey::MsgProxyRefused, Fields.UseKorean));
    }
    Host.HandBack(WorkerEnd::DownloadFailed);
    // The window may close during this pause; nothing shared is touched any more.
    std::this_thread::sleep_for(Pauses.AfterFailure);
}
