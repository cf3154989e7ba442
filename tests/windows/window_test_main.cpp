// GoogleTest entry for the Win32 window tests: the controls' libraries first, as the program
// loads them.
#include <gtest/gtest.h>

#include "window/win32/main_form.h"

int main(int argc, char* argv[]) {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!LoadControlLibraries()) {
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
