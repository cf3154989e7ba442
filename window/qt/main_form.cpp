#include "window/qt/main_form.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

TMainForm::TMainForm(const std::vector<std::string>& arguments, RunOptions options, QWidget* parent)
    : QWidget(parent), ErrorBoxTimeout(options.ErrorBoxTimeout) {
    CreateControls();
    Run = std::make_unique<TUpdateRun>(*this, options);
    Run->FormCreate(arguments);
}

TMainForm::~TMainForm() = default;

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!Shown) {
        Shown = true;
        if (const QScreen* screen = this->screen()) {
            const QRect frame = frameGeometry();
            move(screen->availableGeometry().center() - frame.center() + pos());
        }
        // Where the desktop does not activate a new window (no window manager, focus
        // stealing prevention, offscreen) the first show stands for the first activation.
        Run->FormActivate();
    }
}

void TMainForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        Run->FormActivate();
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

void TMainForm::ShowErrorBox(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, "Tarvo", QString::fromStdString(text), QMessageBox::Ok,
                    this);
    // Nobody may be there to press OK: the box goes by itself, as if it had been pressed.
    QTimer::singleShot(ErrorBoxTimeout, &box, &QMessageBox::accept);
    box.exec();
}

void TMainForm::CloseWindow() {
    ClosingBySequence = true;
    close();
}

void TMainForm::EnableSeqTimer(bool enabled) {
    if (enabled) {
        TimerSeq->start();
    } else {
        TimerSeq->stop();
    }
}

void TMainForm::OnUiThread(std::function<void()> change) {
    // Queued calls to one object run in the order they were posted, and are dropped with it.
    QMetaObject::invokeMethod(this, std::move(change), Qt::QueuedConnection);
}

void SetBarPosition(QProgressBar* bar, int position) {
    bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}
