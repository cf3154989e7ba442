#pragma once

#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "download/download_host.h"
#include "download/download_thread.h"
#include "http/http_client.h"
#include "sequence/seq_step.h"
#include "ui/message_catalogue.h"

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QTimer;

// The one window: shows the run and carries its fields; the sequence drives it by TimerSeq.
class TMainForm : public QWidget, public DownloadHost {
    Q_OBJECT

public:
    // arguments: the command line without the program's name.
    explicit TMainForm(const std::vector<std::string>& arguments, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Update-run fields.
    std::int32_t SeqStep = SeqStart;
    std::string ListURL;
    std::string BaseURL;
    std::string ListName;
    std::unique_ptr<THttpClient> Http;
    std::unique_ptr<std::vector<std::string>> FileList;
    bool RunFirstFile = false;
    bool UseKorean = false;
    TDownloadThread* DownloadThread = nullptr; // frees itself; never read
    std::string ResponseText;
    std::int64_t WrittenBytes = 0;
    std::atomic<bool> ProgressBusy{false};

    // Controls, by their designer names.
    QWidget* Shape1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* LabelSeq1 = nullptr;
    QLabel* LabelSeq2 = nullptr;
    QLabel* LabelSeq3 = nullptr;
    QLabel* LabelSeq4 = nullptr;
    QLabel* LabelSeq5 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* ImageLogo = nullptr;
    QPlainTextEdit* EditLog = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* LabelCurrentFileName = nullptr;
    QProgressBar* ProgressBarFile = nullptr;
    QLabel* LabelFileCounts = nullptr;
    QProgressBar* ProgressBarFileCounts = nullptr;
    QTimer* TimerSeq = nullptr;

    void ApplyKoreanCaptions();
    void HighlightStep(int step);
    void AddLog(const std::string& text);
    [[nodiscard]] const std::vector<std::string>& LogLines() const { return LogText; }

    // Transfer progress: moves ProgressBarFile while the worker reads a body.
    void HttpWork(WorkMode mode, std::int64_t count);

    // One tick of the sequence: runs the step SeqStep names.
    void TimerSeqTimer();

    // DownloadHost: every call is queued to the UI thread.
    void SetFileBarPosition(int position) override;
    void RedrawFileBar() override;
    void ShowCurrentFileName(const std::string& name) override;
    void ShowFileCounts(const std::string& text) override;
    void SetFilesBarPosition(int position) override;
    void RedrawFilesBar() override;
    void AddLogLine(const std::string& line) override;
    void HandBack(std::int32_t nextStep) override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void FormCreate(const std::vector<std::string>& arguments);
    void FormActivate();
    void FormDestroy();

    void RunSeqStart();
    void RunSeqConnect();
    void RunSeqReceiveList();
    void RunSeqPrepare();
    void RunSeqInstall();
    void RunSeqComplete();
    void RunSeqFinish();
    // A failure no step guards: the error box, then on to SeqFinish so the program still ends.
    void ShowUnexpectedFailure(const std::string& description);
    void LogMessage(MessageKey key, const std::vector<std::string>& values = {});
    template <typename Change> void OnUiThread(Change change);

    std::array<QLabel*, 5> StepLabels{};
    std::vector<std::string> LogText; // the log's lines, as bytes, in order
    bool Activated = false;
    bool ClosingBySequence = false;
};

// Sets a bar as the classic control does: a position outside the range is clamped to it.
void SetBarPosition(QProgressBar* bar, int position);

// Reads the user locale: Korean primary language, any region.
[[nodiscard]] bool UserLocaleIsKorean();
