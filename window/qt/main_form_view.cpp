// What the window shows of a run: step labels, captions and the activity log.
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>

#include "text/window_captions.h"
#include "window/qt/main_form.h"
#include "window/qt/window_font.h"

void TMainForm::ApplyKoreanCaptions() {
    const auto text = [](std::string_view utf8) {
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    };
    GroupBox1->setTitle(text(KoreanCaptions.FilesBox));
    LabelCurrentFileName->setText(text(KoreanCaptions.NoFile));
    Label1->setText(text(KoreanCaptions.SequenceTitle));
    for (std::size_t i = 0; i < StepLabels.size(); ++i) {
        StepLabels[i]->setText(text(KoreanCaptions.Steps[i]));
    }
}

void TMainForm::HighlightStep(int step) {
    for (std::size_t i = 0; i < StepLabels.size(); ++i) {
        StepLabels[i]->setFont(static_cast<int>(i) + 1 == step ? BoldWindowFont() : WindowFont());
    }
    // The UI thread often blocks right after a step begins; the change must show first.
    repaint(Shape1->geometry());
}

void TMainForm::AddLog(const std::string& text) {
    EditLog->setUpdatesEnabled(false);
    EditLog->appendPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    EditLog->setUpdatesEnabled(true);
    QScrollBar* scroll = EditLog->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    // The user must see the line before the UI thread blocks (pause or request).
    EditLog->viewport()->repaint();
}

void TMainForm::ShowCurrentFileName(const std::string& name) {
    LabelCurrentFileName->setText(QString::fromStdString(name));
    LabelCurrentFileName->repaint();
}

void TMainForm::ShowFileCounts(const std::string& text) {
    LabelFileCounts->setText(QString::fromStdString(text));
    LabelFileCounts->repaint();
}

void TMainForm::SetFileBarPosition(int position) {
    SetBarPosition(ProgressBarFile, position);
}

void TMainForm::RedrawFileBar() {
    ProgressBarFile->repaint();
}

void TMainForm::SetFilesBarMaximum(int maximum) {
    ProgressBarFileCounts->setMaximum(maximum);
}

void TMainForm::SetFilesBarPosition(int position) {
    SetBarPosition(ProgressBarFileCounts, position);
}

void TMainForm::RedrawFilesBar() {
    ProgressBarFileCounts->repaint();
}
