#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "download/download_host.h"
#include "download/entry_fetch.h"
#include "download/entry_path.h"
#include "download/release_record.h"
#include "download/run_failure.h"
#include "download/run_undo.h"
#include "download/save_file.h"
#include "http/http_client.h"
#include "http/retry.h"
#include "signing/sha256_sums.h"

// The run fields the worker reads; all belong to the run, none to the worker.
struct DownloadRunFields {
    const std::vector<std::string>& FileList;
    const std::string& BaseURL;
    THttpClient& Http;
    bool UseKorean;
    // Every change goes through it, so the run can be put back; the run touches it only once
    // the worker has ended.
    RunUndo& Undo;
    // The name the log file will have: no folder may take it.
    const std::string& LogName;
    // A signed run: each entry must match its line before anything is stopped or replaced.
    const Sha256Sums* Signed = nullptr;
    // Its SHA256SUMS and signature, kept with the release record.
    const SignedBytes* Release = nullptr;
    // The signed release installed here before: its files this one no longer lists go.
    const Sha256Sums* Held = nullptr;
};

// The product's pacing: each step stays on screen long enough to be read.
struct DownloadPauses {
    std::chrono::milliseconds AfterBody{250};
    std::chrono::milliseconds AfterFilesBar{250};
    std::chrono::milliseconds AtCompletion{250};
    std::chrono::milliseconds AfterFailure{1000};
    // A request that failed for a passing reason is asked again after these pauses (the
    // run's own requests too).
    RetryPlan Retries;
};

// A signed run's entry fetched and checked, waiting to be installed.
struct StagedEntry {
    std::size_t Index = 0;
    std::unique_ptr<EntryFileSink> Body;
    EntryWay Way = EntryWay::Whole;
    std::uint64_t Bytes = 0; // what fetching it cost
};

// Fetches and writes every entry of FileList, one after the other, on its own thread, then
// hands the run back to the sequence, which joins the thread and takes its result.
class TDownloadThread {
public:
    TDownloadThread(DownloadHost& host, DownloadRunFields fields, DownloadPauses pauses = {});
    ~TDownloadThread(); // waits for the thread: nothing it uses may go before it
    TDownloadThread(const TDownloadThread&) = delete;
    TDownloadThread& operator=(const TDownloadThread&) = delete;

    // Starts the thread once: it runs Execute and hands its result to the host's HandBack as
    // its last act. Throws std::system_error when no thread can be had.
    void Start();
    // Waits for the thread to end (the destructor does too).
    void Join();

    // The work method, run once (on the worker thread, or by a test on its own).
    [[nodiscard]] WorkerResult Execute();

private:
    // A signed run: every changed entry is fetched and checked first (an unchanged one is not
    // fetched at all), then each is installed in list order.
    WorkerResult ExecuteStaged();
    // Installs the staged bodies in list order, then removes what the release dropped and
    // records it; false when the run failed there.
    bool InstallStaged(std::vector<StagedEntry>& staged);
    // An entry whose file already holds its signed bytes: not fetched, logged so.
    void CountUpToDate(std::size_t index, const EntryPath& entry);
    // false when the request failed: the run ends there.
    bool ProcessEntry(std::size_t index);
    // Shows the entry as the current file and gives it.
    EntryPath ShowEntry(std::size_t index);
    // The entry at index, its name read as the run's list writes names.
    [[nodiscard]] EntryPath EntryAt(std::size_t index) const;
    // An entry whose file cannot be named is refused without a request, and in a signed run
    // every entry that would be refused anyway: logged as -1 and counted. false for any other.
    bool RefusedUnasked(std::size_t index, const EntryPath& entry);
    // The entry's body into a temporary file, checked against its line in a signed run;
    // installed: the SHA-256 of the file it would replace, when a signed run hashed it.
    // What it cost goes into the entry's outcome.
    FetchOutcome FetchEntry(const EntryPath& entry, std::unique_ptr<EntryFileSink>& body,
                            const std::optional<Sha256Digest>& installed);
    // The entry's outcome once WriteEntry has set WrittenBytes: refused when it gave -1.
    void NoteWritten(std::size_t index, const EntryPath& entry, EntryWay way, std::uint64_t bytes);
    void FetchEnd(const FetchOutcome& fetched, const std::string& shownName);
    void LogRetry(const std::string& shownName, int retry);
    // Both bars count the fetched entry, each shown long enough to be read.
    void CountEntryFetched(std::size_t index);
    // Stops what runs the file, replaces it and logs it; false when the write failed.
    bool InstallEntry(std::size_t index, const EntryPath& entry, EntryFileSink& body, EntryWay way,
                      std::uint64_t bytes);
    // Files the held release put here that this one no longer lists, still holding that
    // release's bytes, go as changes of the run (put back on failure). false when one could
    // not.
    bool RemoveDroppedFiles();
    // Sets WrittenBytes: the byte count, WriteRefused (the run goes on) or WriteFailed.
    void WriteEntry(const EntryPath& entry, EntryFileSink& body);
    WorkerResult CompletionEnd(std::size_t count);
    // The run ends at this failure: logged, and kept for the result.
    void FailureEnd(const std::string& shownName, RunFailure failure, bool proxyRefused = false);
    void NotSignedEnd(const std::string& shownName);
    // The result as it stands, ending as end says.
    [[nodiscard]] WorkerResult Ended(WorkerEnd end) const;

    DownloadHost& Host;
    DownloadRunFields Fields;
    DownloadPauses Pauses;
    std::int64_t WrittenBytes = 0;
    bool FirstEntryWritten = false;
    RunFailure Failure;
    std::map<std::size_t, FileOutcome> Files; // by list index
    std::uint64_t LastFetchBytes = 0;         // the bytes the last FetchEntry cost
    std::thread Thread;
};
