/*
 * Carries an update run's state in a window and hands control to a timer. Construction builds the
 * controls, then sets up the fields and picks the list address from the arguments. The first show
 * or activation starts TimerSeq, whose ticks run the step named by SeqStep. Without a list
 * argument SeqStep goes straight to SeqFinish, so the run still ends by the same timer.
 */
#include "app/main_form.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QLocale>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

#include "app/command_line.h"
#include "app/url_split.h"

bool UserLocaleIsKorean() {
    return QLocale::system().language() == QLocale::Korean;
}

TMainForm::TMainForm(const std::vector<std::string>& arguments, QWidget* parent) : QWidget(parent) {
    // The controls must come first: FormCreate already sets the range of ProgressBarFile and
    // writes to the log.
    CreateControls();
    FormCreate(arguments);
}

TMainForm::~TMainForm() {
    FormDestroy();
}

void TMainForm::FormCreate(const std::vector<std::string>& arguments) {
    SeqStep = SeqStart;
    Http = std::make_unique<THttpClient>();
    FileList = std::make_unique<std::vector<std::string>>();
    RunFirstFile = false;
    ProgressBarFile->setRange(0, 100);
    ProgressBusy = false;
    UseKorean = UserLocaleIsKorean();
    if (UseKorean) {
        ApplyKoreanCaptions();
    }
    const std::optional<std::string> listArgument = ChooseListArgument(arguments);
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

void TMainForm::FormActivate() {
    if (Activated) {
        return;
    }
    // Showing and activation both lead here, so the flag keeps a later focus change from starting
    // the timer again.
    Activated = true;
    TimerSeq->start();
}

void TMainForm::FormDestroy() {
    Http.reset();
    FileList.reset();
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!Activated) {
        if (const QScreen* screen = this->screen()) {
            const QRect frame = frameGeometry();
            // Shifts the window by the distance between the two centres: screen centre (960,540),
            // frame centre (400,300) and position (10,20) give (570,260).
            move(screen->availableGeometry().center() - frame.center() + pos());
        }
        // Where the desktop does not activate a new window (no window manager, focus
        // stealing prevention, offscreen) the first show stands for the first activation.
        FormActivate();
    }
}

void TMainForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        FormActivate();
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Only the sequence closes the window: the worker must never outlive what it uses.
    if (ClosingBySequence) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TMainForm::LogMessage(MessageKey key, const std::vector<std::string>& values) {
    AddLog(MessageText(key, UseKorean, values));
}

void SetBarPosition(QProgressBar* bar, int position) {
    // QProgressBar ignores a value outside its range, so 130 on a 0 to 100 bar is set as 100.
    bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}
