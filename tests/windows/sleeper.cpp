// A program that only waits, so that a test can find it by its image name and stop it.
#include <windows.h>

int main() {
    Sleep(60000);
    return 0;
}
