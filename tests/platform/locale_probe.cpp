// Prints the language the program would choose in this environment.
#include <cstdio>

#include "platform/user_locale.h"

int main() {
    std::puts(UserLocaleIsKorean() ? "korean" : "english");
    return 0;
}
