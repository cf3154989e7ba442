// A program that keeps running, as a user's program would: holder.exe MARKER [FILE] holds
// FILE open without sharing it (when given), then makes MARKER to say so, and waits to be
// stopped.
#include <windows.h>

int main(int count, char** arguments) {
    if (count < 2) {
        return 2;
    }
    if (count > 2 &&
        CreateFileA(arguments[2], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr) == INVALID_HANDLE_VALUE) {
        return 3;
    }
    const HANDLE marker = CreateFileA(arguments[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker == INVALID_HANDLE_VALUE) {
        return 4;
    }
    CloseHandle(marker);
    Sleep(120000);
    return 0;
}
