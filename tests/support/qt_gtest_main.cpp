// GoogleTest entry for tests that need a QApplication (offscreen unless told otherwise).
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char* argv[]) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    QApplication::setApplicationName("Tarvo");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
