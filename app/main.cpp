#include <QApplication>
#include <QIcon>

#include "window/qt/main_form.h"

int main(int argc, char* argv[]) {
    // Every position and size of the window is in device pixels, whatever the screen's DPI.
    // Qt reads the switch while the application starts; afterwards the environment is put
    // back, so the program opened at the end gets the one Corvane was started with.
    constexpr const char* scaling = "QT_ENABLE_HIGHDPI_SCALING";
    const bool wasSet = qEnvironmentVariableIsSet(scaling);
    const QByteArray previous = qgetenv(scaling);
    qputenv(scaling, "0");
    QApplication application(argc, argv);
    if (wasSet) {
        qputenv(scaling, previous);
    } else {
        qunsetenv(scaling);
    }
    QApplication::setApplicationName("Tarvo");
    QApplication::setWindowIcon(QIcon(":/icon.png"));
    std::vector<std::string> arguments(argv + 1, argv + argc);
    TMainForm MainForm(arguments);
    MainForm.show();
    QApplication::exec();
    return 0;
}
