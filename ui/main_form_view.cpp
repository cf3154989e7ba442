// What the window shows of a run: step labels, captions and the activity log.
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "app/main_form.h"

void TMainForm::ApplyKoreanCaptions() {
    GroupBox1->setTitle(QString::fromUtf8("설치 정보"));
    LabelCurrentFileName->setText(QString::fromUtf8("파일 없음"));
    Label1->setText("Corvane");
    LabelSeq1->setText(QString::fromUtf8("서버에 접속"));
    LabelSeq2->setText(QString::fromUtf8("업데이트 정보 수신"));
    LabelSeq3->setText(QString::fromUtf8("설치 준비"));
    LabelSeq4->setText(QString::fromUtf8("설치 중"));
    LabelSeq5->setText(QString::fromUtf8("설치 종료"));
}

void TMainForm::HighlightStep(int step) {
    for (std::size_t i = 0; i < StepLabels.size(); ++i) {
        QFont font = StepLabels[i]->font();
        font.setBold(static_cast<int>(i) + 1 == step);
        font.setItalic(false);
        font.setUnderline(false);
        font.setStrikeOut(false);
        StepLabels[i]->setFont(font);
    }
    // The UI thread often blocks right after a step begins; the change must show first.
    repaint(Shape1->geometry());
}

void TMainForm::AddLog(const std::string& text) {
    LogText.push_back(text);
    EditLog->setUpdatesEnabled(false);
    EditLog->appendPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    EditLog->setUpdatesEnabled(true);
    QScrollBar* scroll = EditLog->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    // The user must see the line before the UI thread blocks (pause or request).
    EditLog->viewport()->repaint();
}
