#include "download/download_thread.h"

#include <memory>
#include <thread>
#include <utility>

#include "download/entry_fetch.h"
#include "download/entry_folder.h"
#include "download/entry_path.h"
#include "download/entry_refusal.h"
#include "download/installed_file.h"
#include "download/kept_partials.h"
#include "download/kill_process.h"
#include "download/own_names.h"
#include "download/release_record.h"
#include "platform/file_steps.h"
#include "text/message_catalogue.h"

TDownloadThread::TDownloadThread(DownloadHost& host, DownloadRunFields fields,
                                 DownloadPauses pauses)
    : Host(host), Fields(fields), Pauses(pauses) {}

TDownloadThread::~TDownloadThread() {
    // Destroying a std::thread that is still joinable ends the program, and the work uses this
    // object's members until it returns.
    Join();
}

void TDownloadThread::Start() {
    // Everything the work held is gone once Execute returns: the run may end as soon as it
    // has the result.
    Thread = std::thread([this] { Host.HandBack(Execute()); });
}

void TDownloadThread::Join() {
    // Not joinable before Start or after an earlier Join, so a repeated call does nothing.
    // HandBack runs on the worker itself and must not call this.
    if (Thread.joinable()) {
        Thread.join();
    }
}

WorkerResult TDownloadThread::Execute() {
    const std::size_t count = Fields.FileList.size();
    if (Fields.Signed != nullptr) {
        return ExecuteStaged();
    }
    for (std::size_t i = 0; i < count; ++i) {
        // When the third entry fails here, the first two may already be installed; their changes
        // stand in Fields.Undo.
        if (!ProcessEntry(i)) {
            return Ended(WorkerEnd::DownloadFailed);
        }
    }
    return CompletionEnd(count);
}

// WrittenBytes is what the last WriteEntry left, not a total: 0 when none ran, negative when that
// entry was refused.
WorkerResult TDownloadThread::Ended(WorkerEnd end) const {
    WorkerResult result{end,
                        WrittenBytes,
                        FirstEntryWritten,
                        end == WorkerEnd::AllWritten ? RunFailure{} : Failure,
                        {}};
    // The map is ordered by index, so outcomes come out in list order; entries the run never
    // finished are simply absent.
    for (const auto& [index, file] : Files) {
        result.Files.push_back(file);
    }
    return result;
}

void TDownloadThread::CountUpToDate(std::size_t index, const EntryPath& entry) {
    if (index == 0) {
        // Its bytes are the signed ones: an application that exited for the update is started
        // again as after a run that fetched it.
        FirstEntryWritten = true;
    }
    Host.AddLogLine(MessageText(MessageKey::MsgUpToDate, Fields.UseKorean, {entry.Shown()}));
    const std::optional<std::uint64_t> size = Fields.Signed->SizeOf(entry.SignedName());
    Files[index] = {
        entry.Shown(), EntryWay::Unchanged,
        size ? std::optional<std::int64_t>(static_cast<std::int64_t>(*size)) : std::nullopt, 0};
    Host.SetFilesBarPosition(static_cast<int>(index + 1));
    Host.RedrawFilesBar();
}

namespace {

// Staged files kept open, nameless, before the rest wait under temporary names.
constexpr std::size_t StagedOpenMost = 256;

} // namespace

WorkerResult TDownloadThread::ExecuteStaged() {
    const std::size_t count = Fields.FileList.size();
    RemoveUnlistedPartials(*Fields.Signed);
    // Every changed file is fetched and checked before anything is stopped or replaced.
    std::vector<StagedEntry> staged;
    for (std::size_t i = 0; i < count; ++i) {
        const EntryPath entry = ShowEntry(i);
        if (RefusedUnasked(i, entry)) {
            continue;
        }
        const Sha256Digest* line = Fields.Signed->Find(entry.SignedName());
        // Hashed once: the same digest picks a patch from the release installed.
        const std::optional<Sha256Digest> installed = InstalledDigest(entry);
        if (line != nullptr && installed == *line) {
            CountUpToDate(i, entry);
            continue;
        }
        std::unique_ptr<EntryFileSink> body;
        const FetchOutcome fetched = FetchEntry(entry, body, installed);
        if (fetched.Kind != Fetched::Ok) {
            FetchEnd(fetched, entry.Shown());
            return Ended(WorkerEnd::DownloadFailed);
        }
        body->ForgetSmallBody();
        // A release of thousands of files would hold more open than the system allows: past
        // the first few hundred, each waits under a temporary name instead (the leftover sweep
        // knows it, should the run be killed).
        if (staged.size() >= StagedOpenMost && !body->Park()) {
            FetchEnd({Fetched::Failed, HttpError::None, body->WriteCause()}, entry.Shown());
            return Ended(WorkerEnd::DownloadFailed);
        }
        CountEntryFetched(i);
        staged.push_back({i, std::move(body), fetched.Way, LastFetchBytes});
    }
    return InstallStaged(staged) ? CompletionEnd(count) : Ended(WorkerEnd::DownloadFailed);
}

bool TDownloadThread::InstallStaged(std::vector<StagedEntry>& staged) {
    // Written before anything is stopped or replaced: a record that cannot be written fails the
    // run while it has changed nothing.
    std::optional<PreparedRecord> record;
    // A release that states no time leaves record empty, and the recording step below is then
    // skipped.
    if (const std::optional<std::string>& time = Fields.Signed->ReleaseTime()) {
        record = PrepareReleaseRecord(*time, Fields.Release);
        if (!record) {
            FailureEnd(ReleaseFileName,
                       {RunStep::Install, ReleaseFileName, FailureClass::Disk, LastSystemCause()});
            return false;
        }
    }
    for (StagedEntry& staging : staged) {
        const EntryPath entry = EntryAt(staging.Index);
        Host.ShowCurrentFileName(entry.Shown());
        if (!InstallEntry(staging.Index, entry, *staging.Body, staging.Way, staging.Bytes)) {
            FailureEnd(entry.Shown(), Failure);
            return false;
        }
        staging.Body.reset();
    }
    // The release is recorded as installed as the worker's last change.
    if (!RemoveDroppedFiles() || (record && !RecordRelease(*record, Fields.Undo))) {
        // A dropped file that could not be removed is reported under ReleaseFileName too, and the
        // release is then not recorded.
        FailureEnd(ReleaseFileName,
                   {RunStep::Install, ReleaseFileName, FailureClass::Disk, LastSystemCause()});
        return false;
    }
    return true;
}

bool TDownloadThread::RemoveDroppedFiles() {
    if (Fields.Held == nullptr) {
        return true;
    }
    // If the held release listed a.dll and b.dll and this one lists only a.dll, a.dll is passed
    // over and b.dll is removed, but only while its digest still equals the held line. An edited
    // b.dll stays.
    for (const std::string& path : Fields.Held->AllPaths()) {
        const EntryPath entry(path, NameText::Utf8);
        if (Fields.Signed->Find(path) != nullptr || entry.LeavesWorkingDirectory() ||
            ReachesCorvanesOwn(entry, {Fields.LogName, false}) || IsThePublishersKey(entry)) {
            continue;
        }
        // Only what that release put here, unchanged since: nothing else is ever removed.
        if (InstalledDigest(entry) == *Fields.Held->Find(path) &&
            !Fields.Undo.NoteRemoved(entry.OnDisk())) {
            return false;
        }
    }
    return true;
}

EntryPath TDownloadThread::EntryAt(std::size_t index) const {
    return EntryPath(Fields.FileList[index],
                     Fields.Signed != nullptr ? NameText::Utf8 : NameText::System);
}

bool TDownloadThread::RefusedUnasked(std::size_t index, const EntryPath& entry) {
    // A signed run knows before any request what it will refuse: nothing is fetched for it.
    if (!RefusedBeforeAnyRequest(entry, Fields.LogName, Fields.Signed != nullptr)) {
        return false;
    }
    Host.AddLogLine(MessageText(MessageKey::MsgWritten, Fields.UseKorean,
                                {entry.Shown(), std::to_string(WriteRefused)}));
    Files[index] = {entry.Shown(), EntryWay::Refused, std::nullopt, 0};
    Host.SetFilesBarPosition(static_cast<int>(index + 1));
    Host.RedrawFilesBar();
    return true;
}

EntryPath TDownloadThread::ShowEntry(std::size_t index) {
    Host.SetFileBarPosition(100);
    EntryPath entry = EntryAt(index);
    Host.ShowCurrentFileName(entry.Shown());
    Host.ShowFileCounts(std::to_string(index + 1) + "/" + std::to_string(Fields.FileList.size()));
    return entry;
}

FetchOutcome TDownloadThread::FetchEntry(const EntryPath& entry,
                                         std::unique_ptr<EntryFileSink>& body,
                                         const std::optional<Sha256Digest>& installed) {
    Host.AddLogLine(MessageText(MessageKey::MsgDownloading, Fields.UseKorean, {entry.Shown()}));
    // The source refers to this object's members and its callback captures this; both hold because
    // the EntryFetch below is a temporary that ends with the Fetch call.
    const EntrySource source{
        Fields.Http, Fields.BaseURL, Fields.Signed, Pauses.Retries,
        [this](const std::string& shownName, int retry) { LogRetry(shownName, retry); }};
    // The cost is the difference of a running counter: 1000 before and 1450 after give 450. Ways
    // that were tried and given up count as well, since they use the same client.
    const std::uint64_t before = Fields.Http.ReceivedBytes();
    FetchOutcome fetched = EntryFetch(source).Fetch(entry, installed, body);
    LastFetchBytes = Fields.Http.ReceivedBytes() - before;
    return fetched;
}

void TDownloadThread::NoteWritten(std::size_t index, const EntryPath& entry, EntryWay way,
                                  std::uint64_t bytes) {
    // A negative value can only mean refused here, because InstallEntry returns on WriteFailed
    // before calling this.
    const bool refused = WrittenBytes < 0;
    Files[index] = {entry.Shown(), refused ? EntryWay::Refused : way,
                    refused ? std::nullopt : std::optional<std::int64_t>(WrittenBytes), bytes};
}

void TDownloadThread::LogRetry(const std::string& shownName, int retry) {
    Host.AddLogLine(
        MessageText(MessageKey::MsgRetrying, Fields.UseKorean, {shownName, std::to_string(retry)}));
}

void TDownloadThread::FetchEnd(const FetchOutcome& fetched, const std::string& shownName) {
    // The write cause is tested before the request error: a body the disk would not take also ends
    // as Failed, and would otherwise be reported as a network failure.
    if (fetched.Kind == Fetched::NotSigned) {
        NotSignedEnd(shownName);
    } else if (fetched.WriteCause.Known()) {
        FailureEnd(shownName, {RunStep::Entry, shownName, ClassOfWrite(fetched.WriteCause),
                               fetched.WriteCause});
    } else {
        FailureEnd(shownName, RequestFailure(RunStep::Entry, shownName, fetched.Failure),
                   fetched.Kind == Fetched::ProxyRefused);
    }
}

void TDownloadThread::CountEntryFetched(std::size_t index) {
    Host.SetFileBarPosition(100);
    // With the default pauses a fetched entry spends half a second in this method, so ten entries
    // add five seconds. In a signed run the files bar is already at the full count when installing
    // begins.
    std::this_thread::sleep_for(Pauses.AfterBody);
    Host.RedrawFileBar();
    Host.SetFilesBarPosition(static_cast<int>(index + 1));
    std::this_thread::sleep_for(Pauses.AfterFilesBar);
    Host.RedrawFilesBar();
}

bool TDownloadThread::InstallEntry(std::size_t index, const EntryPath& entry, EntryFileSink& body,
                                   EntryWay way, std::uint64_t bytes) {
    WriteEntry(entry, body);
    if (WrittenBytes == WriteFailed) {
        // A file the system would not take: the run cannot complete.
        const SystemCause cause = body.WriteCause().Known() ? body.WriteCause() : LastSystemCause();
        Failure = {RunStep::Install, entry.Shown(), ClassOfWrite(cause), cause};
        return false;
    }
    if (WrittenBytes == WriteRefused && Fields.Signed != nullptr) {
        // A signed release is one whole: installed less a file it is not that release.
        Host.AddLogLine(MessageText(MessageKey::MsgWritten, Fields.UseKorean,
                                    {entry.Shown(), std::to_string(WriteRefused)}));
        Failure = {RunStep::Entry, entry.Shown(), FailureClass::Name, {}};
        return false;
    }
    if (index == 0) {
        FirstEntryWritten = WrittenBytes >= 0;
    }
    NoteWritten(index, entry, way, bytes);
    Host.AddLogLine(MessageText(MessageKey::MsgWritten, Fields.UseKorean,
                                {entry.Shown(), std::to_string(WrittenBytes)}));
    return true;
}

bool TDownloadThread::ProcessEntry(std::size_t index) {
    const EntryPath entry = ShowEntry(index);
    if (RefusedUnasked(index, entry)) {
        return true;
    }
    std::unique_ptr<EntryFileSink> body;
    const FetchOutcome fetched = FetchEntry(entry, body, std::nullopt);
    if (fetched.Kind != Fetched::Ok) {
        FetchEnd(fetched, entry.Shown());
        return false;
    }
    CountEntryFetched(index);
    if (!InstallEntry(index, entry, *body, fetched.Way, LastFetchBytes)) {
        FailureEnd(entry.Shown(), Failure); // the run cannot complete, and is put back
        return false;
    }
    return true;
}

void TDownloadThread::WriteEntry(const EntryPath& entry, EntryFileSink& body) {
    // Starting from WriteRefused lets each plain return below report a refusal, so only a failure
    // or a finished save has to change the value.
    WrittenBytes = WriteRefused;
    // Nothing outside the working directory is ever written, and no folder is made for it; nor
    // is anything the run keeps of its own.
    if (entry.LeavesWorkingDirectory() ||
        ReachesCorvanesOwn(entry, {Fields.LogName, Fields.Signed != nullptr})) {
        return;
    }
    switch (MakeEntryFolders(entry, Fields.Undo, Fields.Signed != nullptr)) {
    case FolderMade::Ready:
        break;
    case FolderMade::Refused:
        return;
    case FolderMade::Failed:
        WrittenBytes = WriteFailed;
        return;
    }
    // MakeEntryFolders accepts an existing directory without asking where it leads, so this has to
    // be checked after it.
    if (!FolderLiesInside(entry.Folder())) {
        return; // a folder already there links out of the working directory
    }
    // Stopping the program comes after the last check that can refuse the entry, so a refused
    // entry stops nothing. It comes before the save because Windows does not let a running image
    // be overwritten.
    KillProcessByName(entry.ImageName(), entry.OnDisk());
    WrittenBytes = body.SaveAsFile(&Fields.Undo);
}

void TDownloadThread::NotSignedEnd(const std::string& shownName) {
    Host.AddLogLine(MessageText(MessageKey::MsgFileNotSigned, Fields.UseKorean, {shownName}));
    Failure = {RunStep::Entry, shownName, FailureClass::Signature, {}};
    std::this_thread::sleep_for(Pauses.AfterFailure);
}

WorkerResult TDownloadThread::CompletionEnd(std::size_t count) {
    // One past the maximum: the bar clamps and shows full.
    Host.SetFilesBarPosition(static_cast<int>(count + 1));
    std::this_thread::sleep_for(Pauses.AtCompletion);
    Host.RedrawFilesBar();
    return Ended(WorkerEnd::AllWritten);
}

// failure is taken by value because callers also pass the Failure member itself: it is copied
// first, then moved back.
void TDownloadThread::FailureEnd(const std::string& shownName, RunFailure failure,
                                 bool proxyRefused) {
    Host.AddLogLine(MessageText(MessageKey::MsgDownloadError, Fields.UseKorean, {shownName}));
    if (proxyRefused) {
        Host.AddLogLine(MessageText(MessageKey::MsgProxyRefused, Fields.UseKorean));
    }
    Failure = std::move(failure);
    // The error stays on screen a moment before the run goes on to its end.
    std::this_thread::sleep_for(Pauses.AfterFailure);
}
