#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <chrono>
#include <thread>

#include "window/qt/main_form.h"

namespace {

using Args = std::vector<std::string>;

// The window tests expect English unless they say otherwise, whatever the machine's locale.
RunOptions English() {
    RunOptions options;
    // A fixed answer in place of a look at the machine's language settings.
    options.ReadUseKorean = [] { return false; };
    return options;
}

RunOptions Korean() {
    RunOptions options;
    options.ReadUseKorean = [] { return true; };
    return options;
}

TEST(MainWindow, GeometryToThePixel) {
    TMainForm form(Args{"http://127.0.0.1:9/upd/list.txt"}, English());
    EXPECT_EQ(form.size(), QSize(549, 352));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_EQ(form.windowTitle(), "Corvane");
    // The title bar offers no close, minimise, maximise or system menu: the sequence decides when
    // the window goes.
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMinMaxButtonsHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowSystemMenuHint);

    struct Placed {
        QWidget* Control;
        QRect Box;
    };
    // Boxes are x, y, width and height, relative to the control's own parent widget. The small
    // offsets in the last rows are therefore measured inside whatever holds those controls, not
    // from the window's corner.
    const Placed controls[] = {
        {form.Shape1, {0, 0, 193, 353}},
        {form.Label1, {8, 8, 177, 20}},
        {form.LabelSeq1, {24, 64, 161, 20}},
        {form.LabelSeq2, {24, 96, 161, 20}},
        {form.LabelSeq3, {24, 128, 161, 20}},
        {form.LabelSeq4, {24, 160, 161, 20}},
        {form.LabelSeq5, {24, 192, 161, 20}},
        {form.Label7, {199, 336, 342, 17}},
        {form.ImageLogo, {112, 280, 64, 64}},
        {form.EditLog, {199, 112, 342, 218}},
        {form.GroupBox1, {199, 8, 342, 98}},
        {form.LabelCurrentFileName, {16, 16, 313, 13}},
        {form.ProgressBarFile, {16, 49, 226, 15}},
        {form.LabelFileCounts, {248, 51, 79, 13}},
        {form.ProgressBarFileCounts, {16, 70, 311, 15}},
    };
    for (const Placed& placed : controls) {
        EXPECT_EQ(placed.Control->geometry(), placed.Box);
    }
    EXPECT_EQ(form.ImageLogo->pixmap().size(), QSize(64, 64));
    EXPECT_EQ(form.ProgressBarFile->maximum(), 100);
    EXPECT_EQ(form.ProgressBarFileCounts->value(), 0);
    EXPECT_TRUE(form.EditLog->isReadOnly());
    EXPECT_EQ(form.EditLog->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(form.font().family(), "Tahoma");
    EXPECT_EQ(form.font().pixelSize(), 11);
    EXPECT_EQ(form.TimerSeq->interval(), 100);
    // The timer has its interval already but must not tick before the window is shown.
    EXPECT_FALSE(form.TimerSeq->isActive());
}

// The screen's scale this run has (QT_SCALE_FACTOR, set by the ctest entry that runs this test
// again at 200 %); 1 by default, where every size is the designer's to the pixel.
int ExpectedScale() {
    const char* scale = std::getenv("CORVANE_TEST_SCALE");
    // A value that is not a number gives 0, which no screen's ratio equals, so a bad setting fails
    // the test instead of passing unnoticed.
    return scale != nullptr ? std::atoi(scale) : 1;
}

// Qt lays the window out in device-independent pixels: on a scaled screen it is that many
// times larger in device pixels, and the logo is drawn for it, not stretched.
TEST(MainWindow, ScaledWithTheScreen) {
    TMainForm form(Args{"http://127.0.0.1:9/upd/list.txt"}, English());
    const int scale = ExpectedScale();
    EXPECT_EQ(form.devicePixelRatio(), scale);
    // At scale 2 the picture of the window is 1098 by 704 device pixels. The logo then has 128 by
    // 128 of them and still takes up 64 by 64 in the layout.
    EXPECT_EQ(form.grab().size(), QSize(549, 352) * scale);
    EXPECT_EQ(form.ImageLogo->pixmap().size(), QSize(64, 64) * scale);
    EXPECT_EQ(form.ImageLogo->pixmap().deviceIndependentSize(), QSizeF(64, 64));
    // With this variable set, the window is filled with sample lines and a highlighted step and
    // saved to the path it gives. This comes after the checks, so it cannot affect them.
    if (const char* picture = std::getenv("CORVANE_TEST_PICTURE")) {
        form.AddLog("Corvane Program.");
        form.AddLog("> downloading setup.exe ....");
        form.HighlightStep(4);
        form.grab().save(picture);
    }
}

TEST(MainWindow, CaptionsInBothLanguages) {
    TMainForm form(Args{"http://127.0.0.1:9/upd/list.txt"}, English());
    EXPECT_EQ(form.Label1->text(), "* Internet updating sequence");
    EXPECT_EQ(form.LabelSeq2->text(), "Receving update lists");
    EXPECT_EQ(form.GroupBox1->title(), "Files");
    EXPECT_EQ(form.LabelCurrentFileName->text(), "NO FILE");
    // Kept to show below that the change of language leaves the credit line alone.
    const QString credit = form.Label7->text();

    // Applied to a form that already shows English, so each caption listed must really be
    // replaced.
    form.ApplyKoreanCaptions();
    const std::pair<QWidget*, const char*> korean[] = {
        {form.Label1, "Corvane"},
        {form.LabelSeq1, "서버에 접속"},
        {form.LabelSeq2, "업데이트 정보 수신"},
        {form.LabelSeq3, "설치 준비"},
        {form.LabelSeq4, "설치 중"},
        {form.LabelSeq5, "설치 종료"},
        {form.LabelCurrentFileName, "파일 없음"},
    };
    for (const auto& [control, text] : korean) {
        // The cast holds because the table lists labels only; the group box has a title instead of
        // a text and is checked on its own.
        EXPECT_EQ(static_cast<QLabel*>(control)->text(), QString::fromUtf8(text));
    }
    EXPECT_EQ(form.GroupBox1->title(), QString::fromUtf8("설치 정보"));
    EXPECT_EQ(form.windowTitle(), "Corvane");
    EXPECT_EQ(form.LabelFileCounts->text(), "0/0");
    EXPECT_EQ(form.Label7->text(), credit);
}

TEST(MainWindow, HighlightStepLeavesOneOrNoLabelBold) {
    TMainForm form(Args{"http://127.0.0.1:9/upd/list.txt"}, English());
    const QLabel* labels[] = {form.LabelSeq1, form.LabelSeq2, form.LabelSeq3, form.LabelSeq4,
                              form.LabelSeq5};
    // The order jumps back and forth so that a label left bold by an earlier step would be
    // noticed. 0, 6, -1 and 7 lie outside the five steps and must leave all five plain. Steps
    // count from 1 and the array from 0: step 3 is labels[2].
    for (int step : {3, 4, 0, 6, 1, 5, -1, 7, 2}) {
        form.HighlightStep(step);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(labels[i]->font().bold(), i + 1 == step) << "step " << step;
        }
    }
    // The heading is no step and stays bold throughout.
    EXPECT_TRUE(form.Label1->font().bold());
}

TEST(MainWindow, AddLogKeepsOrderAndEmptyLines) {
    TMainForm form(Args{"http://127.0.0.1:9/upd/list.txt"}, English());
    // Empty lines in the middle and at the end must survive, and the 500 letters must stay one
    // line.
    const std::vector<std::string> lines = {"first", "", "한글 줄", std::string(500, 'w'), ""};
    for (const std::string& line : lines) {
        form.Run->AddLog(line);
    }
    EXPECT_EQ(form.Run->LogLines, lines);
    // One text block per line. An empty editor starts with one block, so 5 also means that the
    // first line filled it instead of following it.
    EXPECT_EQ(form.EditLog->document()->blockCount(), 5);
    EXPECT_EQ(form.EditLog->document()->findBlockByNumber(2).text(), QString::fromUtf8("한글 줄"));
}

TEST(MainWindow, NoArgumentLogsAndClosesAtTheFirstTick) {
    // Blank and empty arguments count as no argument at all. The constructor alone logs both lines
    // and sets the final step, before the window is ever shown.
    TMainForm form(Args{"  ", ""}, English());
    EXPECT_EQ(form.Run->SeqStep, SeqFinish);
    EXPECT_EQ(form.Run->LogLines, (std::vector<std::string>{"There is no parameter.", "Qutting"}));
    EXPECT_TRUE(form.Run->ListURL.empty());
    form.show();
    // Runs the event loop until the window has closed itself, for five seconds at most.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 5000));
    for (const QLabel* label : {form.LabelSeq1, form.LabelSeq5}) {
        EXPECT_FALSE(label->font().bold());
    }
}

// Nobody may be there to press OK: the box closes by itself, as it was shown.
TEST(MainWindow, TheErrorBoxClosesByItself) {
    using namespace std::chrono_literals;
    RunOptions options = English();
    options.ErrorBoxTimeout = 500ms;
    TMainForm form(Args{"http://127.0.0.1:9/upd/list.txt"}, options);
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // ShowErrorBox does not return until the box is gone, so the look at it has to be scheduled
    // beforehand. At 100 ms the box is up and still has most of its 500 ms left.
    QTimer::singleShot(100, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (const auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                caption = box->windowTitle();
                text = box->text();
                icon = box->icon();
            }
        }
    });
    // A box still there long after its time is closed here, and the test fails.
    bool stillOpen = false;
    QTimer::singleShot(20000, [&stillOpen] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                stillOpen = true;
                box->reject();
            }
        }
    });
    const auto start = std::chrono::steady_clock::now();
    form.ShowErrorBox("The log file x.log cannot be written.");
    // Only a lower bound: the box must stay for its full time, while a slow machine may take
    // longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_FALSE(stillOpen);
    EXPECT_EQ(caption, "Tarvo");
    EXPECT_EQ(text, "The log file x.log cannot be written.");
    EXPECT_EQ(icon, QMessageBox::Critical);
}

TEST(MainWindow, FirstActivationStartsTheTimerOnce) {
    // The first argument alone is used. Its last part becomes the list's name, and what stands
    // before the final slash becomes the base for the other files.
    TMainForm form(Args{"http://127.0.0.1:9/upd/list.txt", "ignored"}, English());
    EXPECT_EQ(form.Run->ListURL, "http://127.0.0.1:9/upd/list.txt");
    EXPECT_EQ(form.Run->ListName, "list.txt");
    EXPECT_EQ(form.Run->BaseURL, "http://127.0.0.1:9/upd");
    EXPECT_EQ(form.Run->SeqStep, SeqStart);
    EXPECT_FALSE(form.TimerSeq->isActive());
    form.show();
    EXPECT_TRUE(form.TimerSeq->isActive());
    // Stopped by hand so that a second start would show. The window is then activated again, and
    // sent one more activation event directly, and the timer must stay off.
    form.TimerSeq->stop();
    QApplication::setActiveWindow(nullptr);
    QApplication::setActiveWindow(&form);
    QEvent activation(QEvent::ActivationChange);
    QApplication::sendEvent(&form, &activation);
    EXPECT_FALSE(form.TimerSeq->isActive());
    // Nobody but the sequence closes the window.
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
}

TEST(MainWindow, ChangesFromAnotherThreadArriveInOrder) {
    TMainForm form(Args{"http://127.0.0.1:9/upd/list.txt"}, English());
    std::vector<int> seen;
    constexpr int Count = 2000;
    std::thread worker([&form, &seen] {
        for (int i = 0; i < Count; ++i) {
            // The list needs no lock: the worker only hands over the calls, and they run on the UI
            // thread.
            form.OnUiThread([&seen, i] { seen.push_back(i); });
        }
        form.OnUiThread([&form] { form.EnableSeqTimer(true); }); // the hand-back, last
    });
    // This blocks the UI thread, so OnUiThread must queue its work and return. If it waited for
    // the call to run, neither thread could go on.
    worker.join();
    // The queued calls run here. The timer's start was queued last, so once it is active the 2000
    // numbers before it have arrived.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.TimerSeq->isActive(); }, 10000));
    form.TimerSeq->stop();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(Count));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST(MainWindow, EntryNamesShowAsPlainText) {
    TMainForm form(Args{"http://127.0.0.1:9/upd/list.txt"}, English());
    // A label left to judge the text for itself would take this for markup and show a large red x.
    form.ShowCurrentFileName("<b><font color=red size=7>x</font></b>");
    EXPECT_EQ(form.LabelCurrentFileName->textFormat(), Qt::PlainText);
    EXPECT_EQ(form.LabelCurrentFileName->text(), "<b><font color=red size=7>x</font></b>");
}

TEST(MainWindow, CaptionsFitTheirBoxesInBold) {
    TMainForm form(Args{"http://127.0.0.1:9/upd/list.txt"}, English());
    for (int step : {0, 1, 2, 3, 4, 5}) {
        form.HighlightStep(step);
        for (QLabel* label : {form.Label1, form.LabelSeq1, form.LabelSeq2, form.LabelSeq3,
                              form.LabelSeq4, form.LabelSeq5, form.Label7}) {
            EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width())
                << label->text().toStdString() << " at step " << step;
        }
    }
}

// How much a text darkens white, drawn as the window draws it on this screen.
double InkOf(const QFont& font, const QString& text, qreal ratio) {
    const QFontMetrics metrics(font);
    QImage image(
        (QSizeF(metrics.horizontalAdvance(text) + 8, metrics.height() + 4) * ratio).toSize(),
        QImage::Format_Grayscale8);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(2, 2 + metrics.ascent()), text);
    painter.end();
    double ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            ink += 255 - row[x];
        }
    }
    return ink / 255;
}

// Bold must look bold: a bold face that is only the regular outline spaced wider (as Wine's
// Tahoma bold is) passes every check of names and weights but draws regular strokes.
TEST(MainWindow, BoldCaptionsDrawHeavierStrokes) {
    for (const bool korean : {false, true}) {
        TMainForm form(Args{"http://127.0.0.1:9/upd/list.txt"}, korean ? Korean() : English());
        form.HighlightStep(4);
        for (const QLabel* label : {form.Label1, form.LabelSeq4}) {
            ASSERT_TRUE(label->font().bold());
            QFont regular = label->font();
            regular.setBold(false);
            const double ratio = InkOf(label->font(), label->text(), form.devicePixelRatioF()) /
                                 InkOf(regular, label->text(), form.devicePixelRatioF());
            EXPECT_GE(ratio, 1.3) << label->text().toStdString();
        }
    }
}

// Nothing of the group box (frame, title) is drawn where a control inside it stands.
TEST(MainWindow, ControlsInTheGroupBoxClearOfItsFrame) {
    for (const bool korean : {false, true}) {
        TMainForm form(Args{"http://127.0.0.1:9/upd/list.txt"}, korean ? Korean() : English());
        QGroupBox* box = form.GroupBox1;
        const qreal ratio = form.devicePixelRatioF();
        QImage image((QSizeF(box->size()) * ratio).toSize(), QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        box->render(&image, {}, {}, QWidget::DrawWindowBackground);
        const std::pair<const char*, QWidget*> inside[] = {
            {"LabelCurrentFileName", form.LabelCurrentFileName},
            {"ProgressBarFile", form.ProgressBarFile},
            {"LabelFileCounts", form.LabelFileCounts},
            {"ProgressBarFileCounts", form.ProgressBarFileCounts},
        };
        for (const auto& [name, control] : inside) {
            const QRect place = control->geometry();
            EXPECT_TRUE(box->contentsRect().contains(place)) << name;
            const QRect pixels(place.topLeft() * ratio, place.size() * ratio);
            const QRgb ground = image.pixel(pixels.topLeft());
            int drawn = 0;
            for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
                for (int x = pixels.left(); x <= pixels.right(); ++x) {
                    drawn += image.pixel(x, y) != ground;
                }
            }
            EXPECT_EQ(drawn, 0) << "the box is drawn under " << name << (korean ? " (Korean)" : "");
        }
    }
}

TEST(MainWindow, BarsClampLikeTheClassicControl) {
    QProgressBar bar;
    bar.setRange(0, 3);
    // QProgressBar ignores a value outside its range and keeps the old one, so the position has to
    // be clamped first: 4 in a range of 0 to 3 gives 3, and -100 gives 0.
    SetBarPosition(&bar, 4);
    EXPECT_EQ(bar.value(), 3);
    SetBarPosition(&bar, -100);
    EXPECT_EQ(bar.value(), 0);
}

} // namespace
