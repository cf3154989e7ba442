#include "download/download_thread.h"

#include <memory>
#include <thread>
#include <utility>

#include "download/compressed_body.h"
#include "download/entry_folder.h"
#include "download/entry_path.h"
#include "download/installed_file.h"
#include "download/kept_partials.h"
#include "download/kill_process.h"
#include "download/own_names.h"
#include "download/patched_entry.h"
#include "download/release_record.h"
#include "download/resumed_fetch.h"
#include "platform/file_steps.h"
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
    RemoveUnlistedPartials(*Fields.Signed);
    // Every changed file is fetched and checked before anything is stopped or replaced.
    std::vector<std::pair<std::size_t, std::unique_ptr<EntryFileSink>>> staged;
    for (std::size_t i = 0; i < count; ++i) {
        const EntryPath entry = ShowEntry(i);
        const Sha256Digest* line = Fields.Signed->Find(entry.OnDisk());
        // Hashed once: the same digest picks a patch from the release installed.
        const std::optional<Sha256Digest> installed = InstalledDigest(entry);
        if (line != nullptr && installed == *line) {
            Host.AddLogLine(
                MessageText(MessageKey::MsgUpToDate, Fields.UseKorean, {entry.Shown()}));
            Host.SetFilesBarPosition(static_cast<int>(i + 1));
            Host.RedrawFilesBar();
            continue;
        }
        std::unique_ptr<EntryFileSink> body;
        if (const Fetched fetched = FetchEntry(entry, body, installed); fetched != Fetched::Ok) {
            // Gone before the hand-back: the program may end right after it.
            body.reset();
            staged.clear();
            FetchEnd(fetched, entry.Shown());
            return;
        }
        body->ForgetSmallBody();
        CountEntryFetched(i);
        staged.emplace_back(i, std::move(body));
    }
    // Written before anything is stopped or replaced: a record that cannot be written fails the
    // run while it has changed nothing.
    std::unique_ptr<PendingFile> record;
    if (const std::optional<std::string>& time = Fields.Signed->ReleaseTime()) {
        record = PrepareReleaseRecord(*time);
        if (!record) {
            staged.clear();
            FailureEnd(ReleaseFileName, false);
            return;
        }
    }
    for (auto& [index, body] : staged) {
        const EntryPath entry(Fields.FileList[index]);
        Host.ShowCurrentFileName(entry.Shown());
        const bool installed = InstallEntry(index, entry, *body);
        body.reset();
        if (!installed) {
            staged.clear();
            FailureEnd(entry.Shown(), false);
            return;
        }
    }
    // The release is recorded as installed as the worker's last change.
    if (record && RecordRelease(*record, Fields.Undo) < 0) {
        record.reset();
        FailureEnd(ReleaseFileName, false);
        return;
    }
    record.reset();
    CompletionEnd(count);
}

EntryPath TDownloadThread::ShowEntry(std::size_t index) {
    Host.SetFileBarPosition(100);
    EntryPath entry(Fields.FileList[index]);
    Host.ShowCurrentFileName(entry.Shown());
    Host.ShowFileCounts(std::to_string(index + 1) + "/" + std::to_string(Fields.FileList.size()));
    return entry;
}

TDownloadThread::Fetched TDownloadThread::FetchEntry(const EntryPath& entry,
                                                     std::unique_ptr<EntryFileSink>& body,
                                                     const std::optional<Sha256Digest>& installed) {
    Host.AddLogLine(MessageText(MessageKey::MsgDownloading, Fields.UseKorean, {entry.Shown()}));
    const std::string url = Fields.BaseURL + "/" + entry.RequestTarget();
    const Sha256Digest* line =
        Fields.Signed != nullptr ? Fields.Signed->Find(entry.OnDisk()) : nullptr;
    // The body lands on disk as it arrives; the installed file is only replaced later.
    body = std::make_unique<EntryFileSink>(entry, Fields.Signed != nullptr);
    // No body longer than the file the publisher signed is taken.
    if (const std::optional<std::uint64_t> size = SignedSize(entry.OnDisk())) {
        body->LimitTo(*size);
    }
    // A start an earlier run kept goes on where it ended: that costs less than patching.
    const bool keptStart = line != nullptr && TakeKeptPartial(*line, *body) > 0;
    // The ways that cost fewer bytes first; a way that does not work out goes on to the next.
    if (Fields.Signed != nullptr && !keptStart) {
        if (FetchPatchFromInstalled(entry, installed, *body)) {
            return KeepsTheKeyAKey(entry, *body) ? Fetched::Ok : Fetched::NotSigned;
        }
        Patched patched = Patch(entry, url);
        if (patched.Body) {
            body = std::move(patched.Body);
            return KeepsTheKeyAKey(entry, *body) ? Fetched::Ok : Fetched::NotSigned;
        }
        if (patched.Length && !SignedSize(entry.OnDisk())) {
            body->LimitTo(*patched.Length); // a longer body is not the one signed
        }
        if (FetchDecoded(entry, CompressedSuffix, {}, *body)) {
            return KeepsTheKeyAKey(entry, *body) ? Fetched::Ok : Fetched::NotSigned;
        }
    }
    const BodyFetch fetch{Fields.Http, url, Pauses.Retries, Fields.Signed != nullptr,
                          [&](int retry) { LogRetry(entry.Shown(), retry); }};
    FetchedBody fetched = FetchBody(fetch, *body);
    bool matches = fetched.Reply.Ok() && !body->WriteFailed() && MatchesSignature(entry, *body);
    if (!matches && fetched.Resumed && fetched.Reply.Ok() && !body->WriteFailed()) {
        // Joined from two versions of the file, maybe: once more, whole.
        fetched = FetchWholeBody(fetch, *body);
        matches = fetched.Reply.Ok() && !body->WriteFailed() && MatchesSignature(entry, *body);
    }
    if (!fetched.Reply.Ok() || body->WriteFailed()) {
        // What came of a signed body is kept for the next run to go on from.
        if (line != nullptr && IsPassingFailure(fetched.Reply)) {
            (void)KeepPartial(*line, *body);
        }
        return fetched.Reply.Error == HttpError::ProxyRefused ? Fetched::ProxyRefused
                                                              : Fetched::Failed;
    }
    // Nothing is stopped or replaced for a body the publisher did not sign.
    if (!matches || !KeepsTheKeyAKey(entry, *body)) {
        return Fetched::NotSigned;
    }
    return Fetched::Ok;
}

bool TDownloadThread::FetchPatchFromInstalled(const EntryPath& entry,
                                              const std::optional<Sha256Digest>& installed,
                                              EntryFileSink& body) {
    if (!installed) {
        return false;
    }
    const std::string suffix = PatchSuffix(*installed);
    if (Fields.Signed->Find(entry.OnDisk() + suffix) == nullptr) {
        return false;
    }
    std::optional<std::string> reference = InstalledContent(entry, MaxPatchReferenceBytes);
    return reference && FetchDecoded(entry, suffix, std::move(*reference), body);
}

bool TDownloadThread::FetchDecoded(const EntryPath& entry, const std::string& suffix,
                                   std::string reference, EntryFileSink& body) {
    if (Fields.Signed->Find(entry.OnDisk() + suffix) == nullptr) {
        return false;
    }
    CompressedBody decoded(body, std::move(reference), SignedSize(entry.OnDisk() + suffix));
    const std::string url = Fields.BaseURL + "/" + entry.RequestTarget(suffix);
    const HttpResult reply = WithRetries(
        Pauses.Retries, [&] { return Fields.Http.GetURL(url, decoded); },
        [&](int retry, const HttpResult&) {
            LogRetry(entry.Shown() + suffix, retry);
            return decoded.StartOver();
        });
    if (reply.Ok() && decoded.Complete() && !body.WriteFailed() && MatchesSignature(entry, body)) {
        return true;
    }
    (void)body.Restart(); // the next way starts from nothing
    return false;
}

std::optional<std::uint64_t> TDownloadThread::SignedSize(const std::string& path) const {
    return Fields.Signed != nullptr ? Fields.Signed->SizeOf(path) : std::nullopt;
}

void TDownloadThread::LogRetry(const std::string& shownName, int retry) {
    Host.AddLogLine(
        MessageText(MessageKey::MsgRetrying, Fields.UseKorean, {shownName, std::to_string(retry)}));
}

Patched TDownloadThread::Patch(const EntryPath& entry, const std::string& url) {
    const Sha256Digest* line = Fields.Signed->Find(entry.OnDisk());
    const Sha256Digest* controlLine = Fields.Signed->Find(entry.OnDisk() + ControlFileSuffix);
    if (line == nullptr || controlLine == nullptr) {
        return {};
    }
    const std::string controlUrl = Fields.BaseURL + "/" + entry.RequestTarget(ControlFileSuffix);
    const PatchSource source{Fields.Http,
                             url,
                             controlUrl,
                             *line,
                             *controlLine,
                             SignedSize(entry.OnDisk()),
                             SignedSize(entry.OnDisk() + ControlFileSuffix),
                             Pauses.Retries,
                             [&](const std::string& asked, int retry) {
                                 LogRetry(asked == controlUrl ? entry.Shown() + ControlFileSuffix
                                                              : entry.Shown(),
                                          retry);
                             }};
    return PatchEntry(entry, source);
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

bool TDownloadThread::InstallEntry(std::size_t index, const EntryPath& entry, EntryFileSink& body) {
    WriteEntry(entry, body);
    if (Fields.WrittenBytes == WriteFailed) {
        return false; // a file the system would not take: the run cannot complete
    }
    if (index == 0) {
        Fields.FirstEntryWritten = Fields.WrittenBytes >= 0;
    }
    Host.AddLogLine(MessageText(MessageKey::MsgWritten, Fields.UseKorean,
                                {entry.Shown(), std::to_string(Fields.WrittenBytes)}));
    return true;
}

bool TDownloadThread::ProcessEntry(std::size_t index) {
    const EntryPath entry = ShowEntry(index);
    std::unique_ptr<EntryFileSink> body;
    if (const Fetched fetched = FetchEntry(entry, body, std::nullopt); fetched != Fetched::Ok) {
        // Gone before the hand-back: the program may end right after it.
        body.reset();
        FetchEnd(fetched, entry.Shown());
        return false;
    }
    CountEntryFetched(index);
    const bool installed = InstallEntry(index, entry, *body);
    body.reset();
    if (!installed) {
        // The run cannot complete, and is put back.
        FailureEnd(entry.Shown(), false);
    }
    return installed;
}

void TDownloadThread::WriteEntry(const EntryPath& entry, EntryFileSink& body) {
    Fields.WrittenBytes = WriteRefused;
    // Nothing outside the working directory is ever written, and no folder is made for it; nor
    // is anything the run keeps of its own.
    if (entry.LeavesWorkingDirectory() ||
        ReachesCorvanesOwn(entry, {Fields.LogName, Fields.Signed != nullptr})) {
        return;
    }
    switch (MakeFirstLevelFolder(entry, Fields.Undo)) {
    case FolderMade::Ready:
        break;
    case FolderMade::Refused:
        return;
    case FolderMade::Failed:
        Fields.WrittenBytes = WriteFailed;
        return;
    }
    if (!FolderLiesInside(entry.Folder())) {
        return; // a folder already there links out of the working directory
    }
    KillProcessByName(entry.ImageName(), entry.OnDisk());
    Fields.WrittenBytes = body.SaveAsFile(&Fields.Undo);
}

bool TDownloadThread::MatchesSignature(const EntryPath& entry, EntryFileSink& body) const {
    if (Fields.Signed == nullptr) {
        return true;
    }
    const std::optional<Sha256Digest> digest = body.Digest();
    const Sha256Digest* line = Fields.Signed->Find(entry.OnDisk());
    return digest && line != nullptr && *line == *digest;
}

bool TDownloadThread::KeepsTheKeyAKey(const EntryPath& entry, const EntryFileSink& body) const {
    if (Fields.Signed == nullptr) {
        return true;
    }
    if (!IsThePublishersKey(entry)) {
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

void TDownloadThread::FailureEnd(const std::string& shownName, bool proxyRefused) {
    Host.AddLogLine(MessageText(MessageKey::MsgDownloadError, Fields.UseKorean, {shownName}));
    if (proxyRefused) {
        Host.AddLogLine(MessageText(MessageKey::MsgProxyRefused, Fields.UseKorean));
    }
    Host.HandBack(WorkerEnd::DownloadFailed);
    // The window may close during this pause; nothing shared is touched any more.
    std::this_thread::sleep_for(Pauses.AfterFailure);
}
