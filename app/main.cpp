#include <QApplication>
#include <QIcon>

#include "window/qt/main_form.h"

int main(int argc, char* argv[]) {
    // The window is laid out in device-independent pixels: Qt scales it to the screen's DPI.
    QApplication application(argc, argv);
    QApplication::setApplicationName("Tarvo");
    QApplication::setWindowIcon(QIcon(":/icon.png"));
    std::vector<std::string> arguments(argv + 1, argv + argc);
    TMainForm MainForm(arguments);
    MainForm.show();
    QApplication::exec();
    // The window is gone and the opened program started: the run's report, then its status.
    return MainForm.Run->Conclude();
}
