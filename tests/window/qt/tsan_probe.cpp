// Built under ThreadSanitizer only: a worker that changes the window directly instead of
// handing the change to the UI thread. The test that starts it expects the race reported.
#include <QApplication>
#include <thread>

#include "window/qt/main_form.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    RunOptions options;
    options.ReadUseKorean = [] { return false; };
    TMainForm form({"http://127.0.0.1:9/upd/list.txt"}, options);
    std::thread worker([&form] {
        for (int i = 0; i < 100; ++i) {
            form.Run->AddLog("from the worker, wrongly"); // should go through OnUiThread
        }
    });
    for (int i = 0; i < 100; ++i) {
        form.Run->AddLog("from the UI thread");
    }
    worker.join();
    return 0;
}
