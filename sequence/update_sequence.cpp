// The update run: one step per tick of TimerSeq. Every step disables the timer first and
// enables it last, so steps never overlap however long one blocks the UI thread.
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>
#include <chrono>
#include <thread>

#include "app/main_form.h"
#include "app/shell_open.h"
#include "download/entry_path.h"
#include "sequence/update_list.h"
#include "ui/log_file.h"

namespace {

// Lets the banner be read before the first request blocks the UI thread.
constexpr auto StartPause = std::chrono::milliseconds(1000);

// The error box's text: a full stop is added unless the text already ends in one (or in a
// character that sorts before it).
QString ErrorBoxText(const std::string& description) {
    QString text = QString::fromStdString(description);
    // Characters are compared by code: "No answer" ends in 'r', above '.', and gets the stop,
    // while "(none)" ends in ')', below it, and stays as it is. The empty test comes first because
    // back() needs a character.
    if (!text.isEmpty() && text.back() > QChar('.')) {
        text += '.';
    }
    return text;
}

} // namespace

// Each step picks the next SeqStep itself, so the order of the run lies in the steps and not in
// this switch. A std::exception from a step is caught here because it must not pass into Qt's
// event loop. The step that threw has already stopped the timer, and ShowUnexpectedFailure starts
// it again so that the run can still end.
void TMainForm::TimerSeqTimer() {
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
            // A value that names no step ends the ticking without closing the window.
            TimerSeq->stop();
            break;
        }
    } catch (const std::exception& failure) {
        ShowUnexpectedFailure(failure.what());
    }
}

void TMainForm::ShowUnexpectedFailure(const std::string& description) {
    // exec() runs an event loop of its own, so a timer left running could tick the sequence again
    // under the open box.
    TimerSeq->stop();
    QMessageBox box(QMessageBox::Critical, "Tarvo", ErrorBoxText(description), QMessageBox::Ok,
                    this);
    box.exec();
    // Replaces whatever the failed step had set, such as the SeqComplete that RunSeqInstall stores
    // before it starts the worker.
    SeqStep = SeqFinish;
    TimerSeq->start();
}

void TMainForm::RunSeqStart() {
    TimerSeq->stop();
    LogMessage(MessageKey::MsgBannerTitle);
    for (const std::string& line : BannerCreditLines()) {
        AddLog(line);
    }
    AddLog("");
    LogMessage(MessageKey::MsgPreparing);
    // Set ahead of the requests in RunSeqConnect and RunSeqReceiveList, so both settings hold for
    // the TRACE and the list too.
    Http->HandleRedirects = true;
    Http->AllowCookies = true;
    std::this_thread::sleep_for(StartPause);
    HighlightStep(0);
    SeqStep = SeqConnect;
    TimerSeq->start();
}

void TMainForm::RunSeqConnect() {
    TimerSeq->stop();
    HighlightStep(1);
    LogMessage(MessageKey::MsgConnecting);
    if (Http->TraceURL(BaseURL).Ok()) {
        SeqStep = SeqReceiveList;
    } else {
        LogMessage(MessageKey::MsgServerNoResponse);
        // Going straight to SeqFinish passes over RunSeqComplete, and with it the SaveLog there.
        SeqStep = SeqFinish;
    }
    TimerSeq->start();
}

void TMainForm::RunSeqReceiveList() {
    TimerSeq->stop();
    HighlightStep(2);
    LogMessage(MessageKey::MsgReceivingList);
    HttpResult reply = Http->GetURL(BaseURL + "/" + ListName);
    if (!reply.Ok()) {
        LogMessage(MessageKey::MsgListFailed);
        SeqStep = SeqFinish;
        TimerSeq->start();
        return;
    }
    // The unsplit list is kept beyond this step because RunSeqInstall hands it to the worker
    // beside the entries. The body is moved out, so reply.Body must not be read after this.
    ResponseText = std::move(reply.Body);
    *FileList = SplitUpdateList(ResponseText);
    const std::string count = std::to_string(FileList->size());
    LabelFileCounts->setText(QString::fromStdString("0/" + count));
    LogMessage(MessageKey::MsgFilesFound, {count});
    // RunSeqPrepare calls front() without a check and relies on an empty list being turned away
    // here.
    if (FileList->empty()) {
        LogMessage(MessageKey::MsgNoFiles);
        SeqStep = SeqFinish;
    } else {
        SeqStep = SeqPrepare;
    }
    TimerSeq->start();
}

void TMainForm::RunSeqPrepare() {
    TimerSeq->stop();
    HighlightStep(3);
    LogMessage(MessageKey::MsgStartingDownload);
    ProgressBarFileCounts->setMaximum(static_cast<int>(FileList->size()));
    if (IsExecutableEntry(FileList->front())) {
        LogMessage(MessageKey::MsgFirstIsExecutable);
        // Only noted for now: RunSeqFinish reads the flag when the sequence ends.
        RunFirstFile = true;
    }
    SeqStep = SeqInstall;
    TimerSeq->start();
}

void TMainForm::RunSeqInstall() {
    TimerSeq->stop();
    HighlightStep(4);
    // This step does not start the timer again after a successful Start(), so the sequence rests
    // while the worker runs. The next step is stored before the worker exists, and the tick that
    // follows the timer's restart then finds it in place.
    SeqStep = SeqComplete;
    Http->OnWork = [this](WorkMode mode, std::int64_t count) { HttpWork(mode, count); };
    auto* worker = new TDownloadThread(
        *this, {*FileList, BaseURL, *Http, UseKorean, ResponseText, WrittenBytes});
    DownloadThread = worker;
    try {
        worker->Start();
    } catch (...) {
        // The pointer is cleared before the delete so that DownloadThread does not name a
        // destroyed object. The rethrow reaches TimerSeqTimer, which reports a std::exception and
        // sends the run to SeqFinish.
        DownloadThread = nullptr;
        delete worker;
        throw;
    }
}

void TMainForm::RunSeqComplete() {
    TimerSeq->stop();
    HighlightStep(5);
    AddLog("");
    LogMessage(MessageKey::MsgCompleting);
    // Taken once, so the name in the message is the name SaveLog gets.
    const std::string name = LogFileName();
    LogMessage(MessageKey::MsgLogWritten, {name});
    SaveLog(name, LogText);
    SeqStep = SeqFinish;
    TimerSeq->start();
}

void TMainForm::RunSeqFinish() {
    TimerSeq->stop();
    HighlightStep(0);
    if (RunFirstFile && !FileList->empty() &&
        !LeavesWorkingDirectory(TrimEntry(FileList->front()))) {
        OpenWithShell(FileList->front());
    }
    // close() delivers the close event before it returns, so the flag has to be set first.
    ClosingBySequence = true;
    close();
}
