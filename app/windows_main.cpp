// The Windows program's entry (a window program: no console).
#include "window/win32/program.h"

int main() {
    return RunWindowsProgram();
}
