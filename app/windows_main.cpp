// The Windows program's entry (a window program: no console).
#include "ui/win32/program.h"

int main() {
    return RunWindowsProgram();
}
