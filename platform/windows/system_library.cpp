/*
 * Loads a DLL by name from the system folder and looks up one of its exports.
 */
#include "platform/windows/system_library.h"

#include <windows.h>

AnyFunction SystemFunction(const wchar_t* library, const char* name) {
    HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<AnyFunction>(GetProcAddress(module, name));
}
