// The whole run inside this process, watched through the window's controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "app/main_form.h"
#include "tests/support/temp_folder.h"
#include "tests/support/working_folder.h"
#include "tools/script_server.h"
#include "ui/log_file.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ScriptedReply Serve(const RecordedRequest& request, const std::string& list) {
    if (request.Method() == "TRACE") {
        return ScriptedReply::Of(HttpReply(200, request.Raw));
    }
    if (request.Target() == "/upd/list.txt") {
        return ScriptedReply::Of(HttpReply(200, list));
    }
    ScriptedReply reply;
    // The body follows its head a moment later, so each take is a whole block.
    reply.Parts = {"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", std::string(100000, 'x')};
    reply.PauseBetweenParts = 100ms;
    return reply;
}

class UpdateSequenceTest : public testing::Test {
protected:
    TempFolder Folder;
    WorkingFolder Here{Folder.Root()};
};

TEST_F(UpdateSequenceTest, ProgressAndCountersThroughTheWindow) {
    ScriptServer server(
        [](const RecordedRequest& request) { return Serve(request, "a.bin b.bin"); });
    TMainForm form({server.Url("/upd/list.txt")});
    std::vector<int> filePositions;
    QObject::connect(form.ProgressBarFile, &QProgressBar::valueChanged,
                     [&](int value) { filePositions.push_back(value); });
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.SeqStep == SeqInstall; }, 20000));
    EXPECT_EQ(form.LabelFileCounts->text(), "0/2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 30000));

    EXPECT_EQ(form.LabelFileCounts->text(), "2/2");
    EXPECT_EQ(form.LabelCurrentFileName->text(), "b.bin");
    EXPECT_EQ(form.ProgressBarFileCounts->maximum(), 2);
    EXPECT_EQ(form.ProgressBarFileCounts->value(), 2);
    // Per entry: full at the start, the transfer's takes, full again at the end (a bar only
    // signals real changes).
    EXPECT_EQ(filePositions, (std::vector<int>{100, 33, 66, 98, 100, 33, 66, 98, 100}));
    EXPECT_EQ(fs::file_size("a.bin"), 100000u);
    EXPECT_TRUE(fs::exists(LogFileName()));
    EXPECT_FALSE(form.LabelSeq5->font().bold());
}

TEST_F(UpdateSequenceTest, UnwritableLogShowsTheErrorBoxThenFinishes) {
    ScriptServer server([](const RecordedRequest& request) { return Serve(request, "a.bin"); });
    // A folder where the log file should go: the save fails.
    fs::create_directory(LogFileName());
    TMainForm form({server.Url("/upd/list.txt")});
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            box->accept();
        }
    });
    watcher.start(50);
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 30000));
    EXPECT_EQ(caption, "Tarvo");
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_TRUE(text.contains(QString::fromStdString(LogFileName())));
    EXPECT_TRUE(text.endsWith('.'));
    EXPECT_EQ(form.LogLines().back(), "Log file - " + LogFileName() + " will be written.");
    EXPECT_EQ(fs::file_size("a.bin"), 100000u);
}

} // namespace
