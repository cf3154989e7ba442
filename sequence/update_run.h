#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download/download_host.h"
#include "download/download_thread.h"
#include "http/http_client.h"
#include "platform/elevation.h"
#include "sequence/run_outcome.h"
#include "sequence/run_start.h"
#include "sequence/run_window.h"
#include "sequence/seq_step.h"
#include "signing/trust_anchor.h"
#include "text/message_catalogue.h"

// The product's pacing and the two system services a test must see; tests replace them.
struct RunOptions {
    // Lets the banner be read before the first request blocks the UI thread.
    std::chrono::milliseconds StartPause{1000};
    // Each take of the file bar stays on screen this long.
    std::chrono::milliseconds ProgressPause{50};
    DownloadPauses WorkerPauses;
    std::function<bool()> ReadUseKorean;              // the user locale when not set
    std::function<void(const std::string&)> OpenFile; // the shell's "open" when not set
    std::function<std::string()> MakeLogFileName;     // today's LogFileName when not set
    std::function<TrustAnchor()> LoadTrustAnchor;     // the program's own when not set
    // Whether the working directory takes a new file, and starting this program again with
    // administrator rights; the system's when not set.
    std::function<FolderAccess()> ProbeFolderAccess;
    std::function<bool(const std::vector<std::string>&)> StartElevated;
    // An updater is started unattended: an error box closes by itself, as if OK was pressed.
    std::chrono::milliseconds ErrorBoxTimeout{30000};
};

// One update run: its fields, the seven steps that TimerSeq drives one per tick, the transfer
// progress handler and the worker's host. It knows its window only as a RunWindow.
class TUpdateRun final : private DownloadHost {
public:
    explicit TUpdateRun(RunWindow& window, RunOptions options = {});
    ~TUpdateRun() override;
    TUpdateRun(const TUpdateRun&) = delete;
    TUpdateRun& operator=(const TUpdateRun&) = delete;

    // Update-run fields.
    std::int32_t SeqStep = SeqStart;
    std::string ListURL;
    std::string BaseURL;
    std::string ListName;
    std::unique_ptr<THttpClient> Http;
    std::unique_ptr<std::vector<std::string>> FileList;
    bool RunFirstFile = false;
    bool UseKorean = false;
    std::int64_t WrittenBytes = 0; // taken from the worker when it ends
    std::atomic<bool> ProgressBusy{false};
    std::vector<std::string> LogLines;     // the log's lines, as bytes, in order
    std::string LogName;                   // taken once, when the downloads start
    RunUndo Undo;                          // what the run changed, to put back when it fails
    bool FirstEntryWritten = false;        // this run wrote the first entry, or found it signed
    bool Completed = false;                // every entry was fetched
    RunFailure Failure;                    // where and why the run stopped, when it failed
    TrustAnchor Anchor;                    // the publisher's key, when updates must be signed
    std::optional<Sha256Sums> Signed;      // the release's signed sums, once they checked out
    SignedBytes SignedRelease;             // their bytes and signature, kept with the record
    std::optional<Sha256Sums> HeldRelease; // what the release installed here before listed
    HeldFolder Folder;                     // the working directory, once this run holds it
    // The working directory refused a new file for lack of rights: the run asks for them
    // before it touches the folder. Never in the copy started with them.
    bool AsksForRights = false;
    // The copy started with rights was not told its folder as the relaunch tells it: it ends
    // with the error box, changing nothing.
    bool CopyRefused = false;
    // What the outcome file says beyond the failure.
    std::string StartedAt;                    // UTC, when the window was made
    std::optional<std::string> ReleaseBefore; // the release time held when the run began
    bool Busy = false;                        // another run held the folder
    bool HandedOver = false;                  // the copy with rights does the work
    bool NotYet = false;                      // a staged rollout has not reached this install
    std::vector<RunNote> Notes;               // Corvane's own records the run went on without
    std::vector<FileOutcome> Files;           // taken from the worker when it ends
    std::optional<RunOutcome> Recorded;       // as written when the run finished

    // The run's part of the window's creation: client, list, language, captions, and the
    // list URL from the command line (without the program's name).
    void FormCreate(const std::vector<std::string>& arguments);
    // The window's activation: the first one starts the sequence, later ones do nothing.
    void FormActivate();
    // One tick of TimerSeq: runs the step SeqStep names.
    void TimerSeqTimer();

    // Keeps the line for the log file and shows it.
    void AddLog(const std::string& text);
    // The run's one outcome: where it stopped and why (Failed() false for a run that did not).
    [[nodiscard]] const RunFailure& Outcome() const { return Failure; }
    // How the run ended, for the outcome file and the exit status.
    [[nodiscard]] RunResult Result() const;
    // After the window has closed: the report the release asked for (at most about 5 s), then
    // the program's exit status: 0 unless CORVANE_EXIT_STATUS=1 asks for the result's.
    [[nodiscard]] int Conclude();

    // Transfer progress: moves the file bar while the worker reads a body (worker thread).
    void HttpWork(WorkMode mode, std::int64_t count, std::int64_t contentLength);

private:
    // Starts the copy with administrator rights; true when it runs (this run then ends).
    bool HandsOverToAnElevatedCopy();
    void RunSeqStart();
    void RunSeqConnect();
    // TRACE of the base URL; a server that answers it with anything but a success is asked for
    // the list's head.
    HttpResult CheckServerAnswers();
    void RunSeqReceiveList();
    // The run's start: what ends it before its first request; true when it ends.
    bool EndsBeforeAnyRequestLogged();
    void RunSeqPrepare();
    void RunSeqInstall();
    void RunSeqComplete();
    void RunSeqFinish();
    // With a publisher's key: the release checked and taken, and the list's entries; nullopt
    // when the run ends here (refused, too many entries, or not yet reached by its rollout),
    // SeqStep set for it.
    std::optional<std::vector<std::string>> TakesTheSignedRelease(const std::string& listBody);
    // A staged rollout that has not reached this install: nothing is fetched, and the run
    // completes as one that found every file up to date.
    void EndNotYet(std::vector<std::string> entries);
    // A signed release with an entry this run would refuse ends here, before anything is fetched
    // or changed; true then, SeqStep set for it.
    bool EndsAtARefusedSignedEntry();
    // Writes corvane-outcome.json (every run given a URL, but the one that handed the work on).
    void RecordOutcome();
    // Where this run reports, if the release asked for reports.
    [[nodiscard]] std::optional<Sha256Sums::ReportLine> ReportLine() const;
    // A failure no step guards: the error box, then on to SeqFinish so the program still ends.
    void ShowUnexpectedFailure(const std::string& description);
    void LogMessage(MessageKey key, const std::vector<std::string>& values = {});
    void LogProxyRefusal(const HttpResult& reply);

    // DownloadHost: each call hands its change to the UI thread.
    void SetFileBarPosition(int position) override;
    void RedrawFileBar() override;
    void ShowCurrentFileName(const std::string& name) override;
    void ShowFileCounts(const std::string& text) override;
    void SetFilesBarPosition(int position) override;
    void RedrawFilesBar() override;
    void AddLogLine(const std::string& line) override;
    // The worker has ended: it is joined, its result becomes the run's, and the sequence goes
    // on.
    void HandBack(WorkerResult result) override;

    std::unique_ptr<TDownloadThread> Worker; // while the downloads run
    RunWindow& Window;
    RunOptions Options;
    bool Activated = false;
};

// The error box's text: a full stop is added when the last character sorts after '.'.
[[nodiscard]] std::string ErrorBoxText(std::string description);
