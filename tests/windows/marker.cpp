// Stands for a vendor's installer: records that it was started, and in which folder.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int main() {
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    if (FILE* file = _wfopen(L"opened.txt", L"w")) {
        fputws(folder, file);
        std::fclose(file);
    }
    return 0;
}
