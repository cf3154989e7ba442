#include <QApplication>
#include <QIcon>

#include "ui/qt/main_form.h"

int main(int argc, char* argv[]) {
    // Every position and size of the window is in device pixels, whatever the screen's DPI.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication application(argc, argv);
    QApplication::setApplicationName("Tarvo");
    QApplication::setWindowIcon(QIcon(":/icon.png"));
    std::vector<std::string> arguments(argv + 1, argv + argc);
    TMainForm MainForm(arguments);
    MainForm.show();
    QApplication::exec();
    return 0;
}
