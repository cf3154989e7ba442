// A DLL planted in the program's folder under a system DLL's name: if it is ever loaded, it
// leaves a mark there.
#include <windows.h>

#include <cstdio>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        if (FILE* file = _wfopen(L"planted-dll-loaded.txt", L"w")) {
            std::fclose(file);
        }
    }
    return TRUE;
}
