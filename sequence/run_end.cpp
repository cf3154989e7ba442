// The run's end as the application and the vendor see it: its result, the outcome file, the
// report the release asked for and the exit status.
#include "sequence/update_run.h"

#include <algorithm>

#include "download/release_record.h"
#include "platform/environment.h"
#include "sequence/release_check.h"
#include "sequence/run_report.h"

RunResult TUpdateRun::Result() const {
    if (Busy) {
        return RunResult::Busy;
    }
    if (Failure.Step == RunStep::PutBack) {
        return RunResult::Stuck;
    }
    if (Failure.Class == FailureClass::Signature || Failure.Class == FailureClass::Older ||
        Failure.Class == FailureClass::Expired) {
        return RunResult::Refused;
    }
    if (NotYet) {
        return RunResult::NotYet;
    }
    if (!Completed || Failure.Failed()) {
        return RunResult::Failed;
    }
    const bool written = std::any_of(Files.begin(), Files.end(), [](const FileOutcome& file) {
        return file.Way != EntryWay::Unchanged && file.Way != EntryWay::Refused;
    });
    return written ? RunResult::Updated : RunResult::UpToDate;
}

void TUpdateRun::RecordOutcome() {
    // The copy refused its folder: it is not the one meant, and nothing is written there.
    if (ListURL.empty() || HandedOver || CopyRefused) {
        return;
    }
    RunOutcome outcome;
    outcome.Result = Result();
    outcome.Failure = Failure;
    outcome.ReleaseBefore = ReleaseBefore;
    if (const InstalledRelease held = ReadInstalledRelease();
        held.State == InstalledRelease::Kind::Time) {
        outcome.ReleaseAfter = held.Time;
    }
    outcome.Files = Files;
    outcome.Notes = Notes;
    outcome.Started = StartedAt;
    outcome.Ended = ReleaseTimeOf(std::chrono::system_clock::now());
    outcome.Url = ListURL;
    // The application learns nothing rather than something false: a file that cannot be
    // written leaves no outcome, and the run goes on to its end.
    (void)WriteOutcomeFile(outcome, CORVANE_VERSION);
    Recorded = std::move(outcome);
}

std::optional<Sha256Sums::ReportLine> TUpdateRun::ReportLine() const {
    if (Signed) {
        return Signed->Report();
    }
    if (Anchor.State == TrustAnchor::Kind::Key) {
        return HeldReportLine(Anchor.Key);
    }
    return std::nullopt;
}

int TUpdateRun::Conclude() {
    if (!Recorded) {
        return 0;
    }
    if (const std::optional<Sha256Sums::ReportLine> report = ReportLine();
        report && DrawsReport(report->ShareHundredths)) {
        const std::uint64_t bytes = Http ? Http->ReceivedBytes() : 0;
        SendReport(ReportRequestUrl(report->Url, *Recorded, bytes, CORVANE_VERSION),
                   Http ? Http->Proxies : ProxyChoice{});
    }
    return EnvironmentVariable("CORVANE_EXIT_STATUS") == "1" ? ExitStatusOf(Recorded->Result) : 0;
}
