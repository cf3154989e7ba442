/*
 * Declares the Qt window that shows an update run and feeds it events. The window owns the run and
 * passes itself to it as a RunWindow; timer ticks and activation go to the run, which answers by
 * calling the overrides that change the controls. The constructor creates the controls before the
 * run, so they are there from its first call on.
 */
#pragma once

#include <QWidget>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sequence/run_window.h"
#include "sequence/update_run.h"

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QTimer;

// The one window: shows the run it owns, which drives it through TimerSeq.
class TMainForm : public QWidget, public RunWindow {
    Q_OBJECT

public:
    // arguments: the command line without the program's name.
    explicit TMainForm(const std::vector<std::string>& arguments, RunOptions options = {},
                       QWidget* parent = nullptr);
    ~TMainForm() override;

    // Null while CreateControls runs. It is destroyed before the QWidget base deletes the child
    // controls, so they outlast it.
    std::unique_ptr<TUpdateRun> Run;

    // Controls, by their designer names.
    QWidget* Shape1 = nullptr;
    // These pointers own nothing: the window or GroupBox1 is each control's parent and deletes it.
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

    // RunWindow.
    void HighlightStep(int step) override;
    void AddLog(const std::string& text) override;
    void ApplyKoreanCaptions() override;
    void ShowCurrentFileName(const std::string& name) override;
    void ShowFileCounts(const std::string& text) override;
    void SetFileBarPosition(int position) override;
    void RedrawFileBar() override;
    void SetFilesBarMaximum(int maximum) override;
    void SetFilesBarPosition(int position) override;
    void RedrawFilesBar() override;
    void ShowErrorBox(const std::string& text) override;
    void CloseWindow() override;
    void EnableSeqTimer(bool enabled) override;
    // The way in from other threads: it queues change and returns without waiting. The overrides
    // that touch controls do so directly and belong on the UI thread.
    void OnUiThread(std::function<void()> change) override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();

    // StepLabels[i] stands for step i + 1; a step outside 1 to 5 leaves no label bold.
    std::array<QLabel*, 5> StepLabels{};
    // Set by the first showEvent, so that later shows do not centre the window again.
    bool Shown = false;
    // Set by CloseWindow; until then closeEvent refuses to close.
    bool ClosingBySequence = false;
    std::chrono::milliseconds ErrorBoxTimeout;
};

// Sets a bar as the classic control does: a position outside the range is clamped to it.
void SetBarPosition(QProgressBar* bar, int position);
