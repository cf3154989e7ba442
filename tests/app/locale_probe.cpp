// Prints the language the program would choose in this environment.
#include <QCoreApplication>
#include <cstdio>

#include "app/main_form.h"

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    std::puts(UserLocaleIsKorean() ? "korean" : "english");
    return 0;
}
