// The window's controls, placed to the pixel and never scaled.
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>

#include "window/qt/main_form.h"
#include "window/qt/window_font.h"

namespace {

// Drawn for the screen's scale: on a scaled screen the larger logo, never a stretched 64 x 64.
QPixmap LogoFor(qreal ratio) {
    if (ratio <= 1.0) {
        return QPixmap(":/logo.png");
    }
    QPixmap large(":/logo-128.png");
    // At ratio 2.0 a 128 x 128 image counts as 64 x 64 in layout units, the size of ImageLogo's
    // box.
    large.setDevicePixelRatio(2.0);
    return large;
}

constexpr int ClientWidth = 549;
constexpr int ClientHeight = 352;
constexpr int SequenceInterval = 100; // ms between steps

// The classic group box: its title sits on the frame's top line, so the frame runs above the
// controls placed inside, as designed. Styles that put the title above the frame push the
// frame down onto the first control.
QStyle* ClassicGroupStyle() {
    static QStyle* const style = [] {
        QStyle* classic = QStyleFactory::create("Windows");
        if (classic != nullptr) {
            // Lives as long as the application, which outlives every window.
            classic->setParent(QCoreApplication::instance());
        }
        return classic;
    }();
    return style;
}

// The box is relative to parent: the window for most labels, GroupBox1 for the file name and the
// counts.
QLabel* MakeLabel(QWidget* parent, const char* text, QRect box) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setGeometry(box);
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Entry names come from the server: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

QProgressBar* MakeBar(QWidget* parent, QRect box) {
    auto* bar = new QProgressBar(parent);
    bar->setGeometry(box);
    bar->setOrientation(Qt::Horizontal);
    // SetBarPosition clamps to this range; for the files bar SetFilesBarMaximum later replaces the
    // 100.
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

} // namespace

void TMainForm::CreateControls() {
    setWindowTitle("Corvane");
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(ClientWidth, ClientHeight);
    setFont(WindowFont());
    setWindowIcon(QIcon(":/icon.png"));

    Shape1 = new QWidget(this);
    Shape1->setObjectName("Shape1");
    Shape1->setGeometry(0, 0, 193, 353);
    Shape1->setAutoFillBackground(true);
    QPalette white = Shape1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Shape1->setPalette(white);

    Label1 = MakeLabel(this, "* Internet updating sequence", {8, 8, 177, 20});
    QFont heading = BoldWindowFont();
    heading.setUnderline(true);
    Label1->setFont(heading);
    LabelSeq1 = MakeLabel(this, "Connecting to server", {24, 64, 161, 20});
    LabelSeq2 = MakeLabel(this, "Receving update lists", {24, 96, 161, 20});
    LabelSeq3 = MakeLabel(this, "Preparing to install", {24, 128, 161, 20});
    LabelSeq4 = MakeLabel(this, "Installing", {24, 160, 161, 20});
    LabelSeq5 = MakeLabel(this, "Completing", {24, 192, 161, 20});
    StepLabels = {LabelSeq1, LabelSeq2, LabelSeq3, LabelSeq4, LabelSeq5};

    Label7 =
        MakeLabel(this, "Corvane 1.0 - keeps your application up to date", {199, 336, 342, 17});
    Label7->setAlignment(Qt::AlignRight | Qt::AlignTop);

    ImageLogo = new QLabel(this);
    ImageLogo->setGeometry(112, 280, 64, 64);
    ImageLogo->setPixmap(LogoFor(devicePixelRatioF()));
    ImageLogo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ImageLogo->setScaledContents(false);

    EditLog = new QPlainTextEdit(this);
    EditLog->setGeometry(199, 112, 342, 218);
    EditLog->setReadOnly(true);
    EditLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    EditLog->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    EditLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    EditLog->setFont(WindowFont());
    EditLog->setFocusPolicy(Qt::StrongFocus);

    GroupBox1 = new QGroupBox("Files", this);
    GroupBox1->setGeometry(199, 8, 342, 98);
    GroupBox1->setFocusPolicy(Qt::NoFocus);
    GroupBox1->setStyle(ClassicGroupStyle());
    LabelCurrentFileName = MakeLabel(GroupBox1, "NO FILE", {16, 16, 313, 13});
    ProgressBarFile = MakeBar(GroupBox1, {16, 49, 226, 15});
    LabelFileCounts = MakeLabel(GroupBox1, "0/0", {248, 51, 79, 13});
    LabelFileCounts->setAlignment(Qt::AlignRight | Qt::AlignTop);
    LabelFileCounts->setLayoutDirection(Qt::LeftToRight);
    ProgressBarFileCounts = MakeBar(GroupBox1, {16, 70, 311, 15});

    TimerSeq = new QTimer(this);
    TimerSeq->setInterval(SequenceInterval);
    TimerSeq->setSingleShot(false);
    connect(TimerSeq, &QTimer::timeout, this, [this] { Run->TimerSeqTimer(); });
}
