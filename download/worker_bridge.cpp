// The window's side of the worker: each change is queued to the UI thread, where queued
// calls run in the order they were issued.
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QTimer>

#include "app/main_form.h"

// Returns before the change has run, even when called on the UI thread, so a change must own what
// it uses. With the form as context, Qt drops calls still pending when the form is destroyed.
template <typename Change> void TMainForm::OnUiThread(Change change) {
    QMetaObject::invokeMethod(this, std::move(change), Qt::QueuedConnection);
}

void TMainForm::SetFileBarPosition(int position) {
    OnUiThread([this, position] { SetBarPosition(ProgressBarFile, position); });
}

void TMainForm::RedrawFileBar() {
    OnUiThread([this] { ProgressBarFile->repaint(); });
}

void TMainForm::ShowCurrentFileName(const std::string& name) {
    // The name is captured by value: the caller's string may be gone when this runs.
    OnUiThread([this, name] {
        LabelCurrentFileName->setText(QString::fromStdString(name));
        LabelCurrentFileName->repaint();
    });
}

void TMainForm::ShowFileCounts(const std::string& text) {
    OnUiThread([this, text] {
        LabelFileCounts->setText(QString::fromStdString(text));
        LabelFileCounts->repaint();
    });
}

void TMainForm::SetFilesBarPosition(int position) {
    OnUiThread([this, position] { SetBarPosition(ProgressBarFileCounts, position); });
}

void TMainForm::RedrawFilesBar() {
    OnUiThread([this] { ProgressBarFileCounts->repaint(); });
}

void TMainForm::AddLogLine(const std::string& line) {
    OnUiThread([this, line] { AddLog(line); });
}

void TMainForm::HandBack(std::int32_t nextStep) {
    OnUiThread([this, nextStep] {
        // The step is set before the timer starts, so its tick finds the new step, and after the
        // worker's earlier queued updates have run.
        SeqStep = nextStep;
        TimerSeq->start();
    });
}
