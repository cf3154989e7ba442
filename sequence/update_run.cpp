// The update run: one step per tick of TimerSeq. Every step disables the timer first and
// enables it last, so steps never overlap however long one blocks the UI thread.
#include "sequence/update_run.h"

#include <thread>

#include "download/entry_path.h"
#include "download/entry_refusal.h"
#include "download/install_id.h"
#include "download/installed_file.h"
#include "download/kept_partials.h"
#include "download/release_record.h"
#include "download/temporary_leftovers.h"
#include "platform/file_replace.h"
#include "platform/shell_open.h"
#include "platform/user_locale.h"
#include "sequence/command_line.h"
#include "sequence/release_check.h"
#include "sequence/update_list.h"
#include "sequence/url_split.h"
#include "sequence/web_page.h"
#include "text/log_file.h"

std::string ErrorBoxText(std::string description) {
    if (!description.empty() && static_cast<unsigned char>(description.back()) > '.') {
        description += '.';
    }
    return description;
}

TUpdateRun::TUpdateRun(RunWindow& window, RunOptions options) : Window(window), Options(options) {}

TUpdateRun::~TUpdateRun() = default;

void TUpdateRun::FormCreate(const std::vector<std::string>& givenArguments) {
    StartedAt = ReleaseTimeOf(std::chrono::system_clock::now());
    const StartArguments start = ReadStartArguments(givenArguments);
    const std::optional<std::string> listArgument = ChooseListArgument(start.Arguments);
    AsksForRights =
        !start.ElevatedCopy && listArgument.has_value() &&
        (Options.ProbeFolderAccess ? Options.ProbeFolderAccess() : ProbeWorkingFolderAccess()) ==
            FolderAccess::Denied;
    CopyRefused = start.Refused;
    // The copy takes the folder; this run only when it does the work itself.
    if (!AsksForRights && !CopyRefused) {
        Folder = TakeTheFolder();
    }
    SeqStep = SeqStart;
    Http = std::make_unique<THttpClient>();
    Http->Proxies = ChooseProxies(ReadProxySettings());
    FileList = std::make_unique<std::vector<std::string>>();
    RunFirstFile = false;
    ProgressBusy = false;
    Anchor = Options.LoadTrustAnchor ? Options.LoadTrustAnchor() : LoadTrustAnchor();
    UseKorean = Options.ReadUseKorean ? Options.ReadUseKorean() : UserLocaleIsKorean();
    if (UseKorean) {
        Window.ApplyKoreanCaptions();
    }
    if (!listArgument) {
        SeqStep = SeqFinish;
        LogMessage(MessageKey::MsgNoParameter);
        LogMessage(MessageKey::MsgQuitting);
        return;
    }
    ListURL = *listArgument;
    const ListUrlParts parts = SplitListURL(ListURL);
    ListName = parts.ListName;
    BaseURL = parts.BaseURL;
}

void TUpdateRun::FormActivate() {
    if (Activated) {
        return;
    }
    Activated = true;
    Window.EnableSeqTimer(true);
}

void TUpdateRun::AddLog(const std::string& text) {
    LogLines.push_back(text);
    Window.AddLog(text);
}

void TUpdateRun::LogMessage(MessageKey key, const std::vector<std::string>& values) {
    AddLog(MessageText(key, UseKorean, values));
}

void TUpdateRun::LogProxyRefusal(const HttpResult& reply) {
    if (reply.Error == HttpError::ProxyRefused) {
        LogMessage(MessageKey::MsgProxyRefused); // so the user knows where to look
    }
}

void TUpdateRun::TimerSeqTimer() {
    try {
        switch (SeqStep) {
        case SeqStart:
            RunSeqStart();
            break;
        case SeqConnect:
            RunSeqConnect();
            break;
        case SeqReceiveList:
            RunSeqReceiveList();
            break;
        case SeqPrepare:
            RunSeqPrepare();
            break;
        case SeqInstall:
            RunSeqInstall();
            break;
        case SeqComplete:
            RunSeqComplete();
            break;
        case SeqFinish:
            RunSeqFinish();
            break;
        default:
            Window.EnableSeqTimer(false);
            break;
        }
    } catch (const std::exception& failure) {
        ShowUnexpectedFailure(failure.what());
    }
}

void TUpdateRun::ShowUnexpectedFailure(const std::string& description) {
    Window.EnableSeqTimer(false);
    if (!Failure.Failed()) {
        Failure = {
            SeqStep >= SeqInstall ? RunStep::Install : RunStep::Check, {}, FailureClass::Other, {}};
    }
    Window.ShowErrorBox(ErrorBoxText(description));
    SeqStep = SeqFinish;
    Window.EnableSeqTimer(true);
}

void TUpdateRun::RunSeqStart() {
    Window.EnableSeqTimer(false);
    LogMessage(MessageKey::MsgBannerTitle);
    for (const std::string& line : BannerCreditLines()) {
        AddLog(line);
    }
    AddLog("");
    LogMessage(MessageKey::MsgPreparing);
    // Silence about an unusable proxy setting would send a user on a long search.
    for (const std::string& setting : Http->Proxies.Unusable) {
        LogMessage(MessageKey::MsgProxyUnusable, {setting});
    }
    if (CopyRefused) {
        Failure = {RunStep::Check, {}, FailureClass::Access, {}};
        ShowUnexpectedFailure("The folder handed to this copy cannot be entered");
        return;
    }
    if (AsksForRights) {
        if (HandsOverToAnElevatedCopy()) {
            HandedOver = true;
            SeqStep = SeqFinish;
            Window.EnableSeqTimer(true);
            return;
        }
        // Declined: the run goes on without them, as it would have (and fails at a file it
        // cannot write, changing nothing).
        LogMessage(MessageKey::MsgNotElevated);
        Folder = TakeTheFolder();
    }
    if (const InstalledRelease held = ReadInstalledRelease();
        held.State == InstalledRelease::Kind::Time) {
        ReleaseBefore = held.Time;
    }
    if (EndsBeforeAnyRequestLogged()) {
        SeqStep = SeqFinish;
        Window.EnableSeqTimer(true);
        return;
    }
    Http->HandleRedirects = true;
    Http->AllowCookies = true;
    std::this_thread::sleep_for(Options.StartPause);
    Window.HighlightStep(0);
    SeqStep = SeqConnect;
    Window.EnableSeqTimer(true);
}

HttpResult TUpdateRun::CheckServerAnswers() {
    HttpResult reply = Http->TraceURL(BaseURL);
    // A server that answers at all but not with a success (it refuses the method, or has no
    // index for the folder although the list is there) is asked for the list's head instead.
    if (reply.Error == HttpError::HttpStatus) {
        reply = Http->HeadURL(BaseURL + "/" + ListName);
    }
    return reply;
}

bool TUpdateRun::HandsOverToAnElevatedCopy() {
    LogMessage(MessageKey::MsgElevating);
    const std::vector<std::string> arguments = ElevatedCopyArguments(ListURL);
    if (Options.StartElevated) {
        return Options.StartElevated(arguments);
    }
    // A URL that no quoting carries is never handed on: the run goes on without rights.
    const std::optional<std::string> parameters = JoinCommandLine(arguments);
    return parameters && StartElevatedCopy(*parameters);
}

bool TUpdateRun::EndsBeforeAnyRequestLogged() {
    const std::optional<MessageKey> end = EndsBeforeAnyRequest(Folder, Anchor.State);
    if (!end) {
        return false;
    }
    LogMessage(*end);
    if (*end == MessageKey::MsgBusy) {
        Busy = true;
    } else if (*end == MessageKey::MsgUndoStuck) {
        Failure = {RunStep::PutBack, {}, FailureClass::Other, {}};
    } else {
        Failure = {RunStep::Signature, PublisherKeyFileName, FailureClass::Signature, {}};
    }
    return true;
}

void TUpdateRun::RunSeqConnect() {
    Window.EnableSeqTimer(false);
    Window.HighlightStep(1);
    LogMessage(MessageKey::MsgConnecting);
    const HttpResult reply = CheckServerAnswers();
    if (reply.Ok()) {
        SeqStep = SeqReceiveList;
    } else {
        Failure = RequestFailure(RunStep::Check, {}, reply.Error);
        LogMessage(MessageKey::MsgServerNoResponse);
        LogProxyRefusal(reply);
        SeqStep = SeqFinish;
    }
    Window.EnableSeqTimer(true);
}

void TUpdateRun::RunSeqReceiveList() {
    Window.EnableSeqTimer(false);
    Window.HighlightStep(2);
    LogMessage(MessageKey::MsgReceivingList);
    HttpResult reply = WithRetries(
        Options.WorkerPauses.Retries, [this] { return Http->GetURL(BaseURL + "/" + ListName); },
        [this](int retry, const HttpResult&) {
            LogMessage(MessageKey::MsgRetrying, {ListName, std::to_string(retry)});
            return true;
        });
    // A web page in place of the list is no list: its words would be taken for file names.
    if (!reply.Ok() || IsWebPage(reply.ContentType, reply.Body)) {
        Failure = reply.Ok() ? RunFailure{RunStep::List, ListName, FailureClass::WebPage, {}}
                             : RequestFailure(RunStep::List, ListName, reply.Error);
        LogMessage(MessageKey::MsgListFailed);
        LogProxyRefusal(reply);
        SeqStep = SeqFinish;
        Window.EnableSeqTimer(true);
        return;
    }
    // A signed list is split only once its own line checked out.
    std::optional<std::vector<std::string>> entries;
    if (Anchor.State == TrustAnchor::Kind::Key) {
        entries = TakesTheSignedRelease(reply.Body);
    } else if (entries = SplitUpdateList(reply.Body); !entries) {
        Failure = {RunStep::List, ListName, FailureClass::Memory, {}};
        LogMessage(MessageKey::MsgListFailed);
        SeqStep = SeqFinish;
    }
    if (!entries) {
        Window.EnableSeqTimer(true);
        return;
    }
    *FileList = std::move(*entries);
    const std::string count = std::to_string(FileList->size());
    Window.ShowFileCounts("0/" + count);
    LogMessage(MessageKey::MsgFilesFound, {count});
    if (FileList->empty()) {
        Failure = {RunStep::List, ListName, FailureClass::Empty, {}};
        LogMessage(MessageKey::MsgNoFiles);
        SeqStep = SeqFinish;
    } else {
        SeqStep = SeqPrepare;
    }
    Window.EnableSeqTimer(true);
}

std::optional<std::vector<std::string>>
TUpdateRun::TakesTheSignedRelease(const std::string& listBody) {
    const ReleaseSource source{
        *Http, BaseURL, ListName, Options.WorkerPauses.Retries,
        [this](const std::string& name, int retry) {
            LogMessage(MessageKey::MsgRetrying, {name, std::to_string(retry)});
        }};
    CheckedRelease release = CheckRelease(source, Anchor.Key, listBody);
    if (!release.Signed) {
        Failure = release.Failure;
        LogMessage(release.Refusal);
        SeqStep = SeqFinish;
        return std::nullopt;
    }
    Signed = std::move(release.Signed);
    SignedRelease = std::move(release.Bytes);
    HeldRelease = std::move(release.Held);
    for (const DamagedRecord& damaged : release.Damaged) {
        LogMessage(damaged.Message);
        Notes.push_back({FailureClass::Damaged, damaged.Name});
    }
    LogMessage(MessageKey::MsgSigned);
    if (release.NotYet) {
        EndNotYet(std::move(release.Entries));
        return std::nullopt;
    }
    return std::move(release.Entries);
}

void TUpdateRun::EndNotYet(std::vector<std::string> entries) {
    NotYet = true;
    LogMessage(MessageKey::MsgNotYet);
    *FileList = std::move(entries);
    // The program that exited for the update starts again when it still holds the bytes of
    // the release held here.
    if (!FileList->empty() && IsExecutableEntry(FileList->front()) && HeldRelease) {
        const EntryPath first(FileList->front(), NameText::Utf8);
        const Sha256Digest* line = HeldRelease->Find(first.SignedName());
        RunFirstFile = true;
        FirstEntryWritten = line != nullptr && IsUpToDate(first, *line);
    }
    LogName = Options.MakeLogFileName ? Options.MakeLogFileName() : LogFileName();
    SeqStep = SeqComplete;
}

void TUpdateRun::RunSeqPrepare() {
    Window.EnableSeqTimer(false);
    Window.HighlightStep(3);
    LogMessage(MessageKey::MsgStartingDownload);
    Window.SetFilesBarMaximum(static_cast<int>(FileList->size()));
    if (IsExecutableEntry(FileList->front())) {
        LogMessage(MessageKey::MsgFirstIsExecutable);
        RunFirstFile = true;
    }
    SeqStep = SeqInstall;
    Window.EnableSeqTimer(true);
}

void TUpdateRun::RunSeqInstall() {
    Window.EnableSeqTimer(false);
    Window.HighlightStep(4);
    SeqStep = SeqComplete;
    // One name for both: entries are kept off it, and the log is saved under it.
    LogName = Options.MakeLogFileName ? Options.MakeLogFileName() : LogFileName();
    if (EndsAtARefusedSignedEntry()) {
        Window.EnableSeqTimer(true);
        return;
    }
    Http->OnWork = [this](WorkMode mode, std::int64_t count, std::int64_t length) {
        HttpWork(mode, count, length);
    };
    DownloadHost& host = *this;
    Worker = std::make_unique<TDownloadThread>(
        host,
        DownloadRunFields{*FileList, BaseURL, *Http, UseKorean, Undo, LogName,
                          Signed ? &*Signed : nullptr, Signed ? &SignedRelease : nullptr,
                          HeldRelease ? &*HeldRelease : nullptr},
        Options.WorkerPauses);
    try {
        Worker->Start();
    } catch (...) {
        Worker.reset();
        throw;
    }
}

bool TUpdateRun::EndsAtARefusedSignedEntry() {
    const std::optional<RunFailure> refusal =
        Signed ? SignedEntryRefusal(*FileList, LogName) : std::nullopt;
    if (!refusal) {
        return false;
    }
    LogMessage(MessageKey::MsgWritten, {refusal->Entry, std::to_string(WriteRefused)});
    LogMessage(MessageKey::MsgDownloadError, {refusal->Entry});
    Failure = *refusal;
    SeqStep = SeqFinish;
    return true;
}

void TUpdateRun::RunSeqComplete() {
    Window.EnableSeqTimer(false);
    Window.HighlightStep(5);
    AddLog("");
    LogMessage(MessageKey::MsgCompleting);
    LogMessage(MessageKey::MsgLogWritten, {LogName});
    // The log is the run's last change and the only sign of success a caller has: the folder is
    // old without it or new with it at every point. A log that cannot be written fails the run
    // (the error box, then the put-back).
    SeqStep = SeqFinish;
    try {
        SaveLog(LogName, LogLines, &Undo);
    } catch (const LogFileError&) {
        Failure = {RunStep::Install, LogName, FailureClass::Disk, LastSystemCause()};
        Failure.Class = ClassOfWrite(Failure.Cause);
        throw;
    }
    Completed = Undo.Commit();
    if (!Completed) {
        Failure = {RunStep::Install, LogName, FailureClass::Disk, LastSystemCause()};
        Failure.Class = ClassOfWrite(Failure.Cause);
    }
    Window.EnableSeqTimer(true);
}

void TUpdateRun::RunSeqFinish() {
    Window.EnableSeqTimer(false);
    Window.HighlightStep(0);
    // A run that did not complete leaves the application as it was.
    if (!Completed && Undo.Changed()) {
        if (Undo.PutBack()) {
            LogMessage(MessageKey::MsgRestored);
        } else {
            // The first failure stays the run's reason; the stuck put-back is its step.
            Failure.Step = RunStep::PutBack;
            LogMessage(MessageKey::MsgUndoStuck);
        }
    }
    // A temporary file whose folder was swapped while it was written could not be discarded
    // by its name; nothing of this run's may stay.
    if (Folder.Lock) {
        RemoveTemporaryLeftovers();
        if (Completed) {
            RemoveKeptPartials(); // every file is in: no cut start is wanted any more
        }
        // The install's place in later rollouts, made once a signed release is in.
        if (Completed && Signed) {
            (void)ReadOrMakeInstallId();
        }
    }
    RecordOutcome();
    // The folder is settled: a run the opened installer starts here may begin.
    Folder.Lock.reset();
    // Only what this run wrote and kept, by its path in the working directory.
    if (Completed && RunFirstFile && FirstEntryWritten) {
        const EntryPath first(FileList->front(), Signed ? NameText::Utf8 : NameText::System);
        if (Options.OpenFile) {
            Options.OpenFile(first.OnDisk());
        } else {
            OpenWithShell(first.OnDisk());
        }
    }
    Window.CloseWindow();
}
