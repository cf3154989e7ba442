#pragma once

// Stands for any function until it is cast to its real type.
using AnyFunction = void (*)();

// A function of a system DLL that the program does not import at start-up. The DLL is loaded
// from the system folder only, never from the program's folder (which holds downloaded
// files), and stays loaded. nullptr when it cannot be had.
[[nodiscard]] AnyFunction SystemFunction(const wchar_t* library, const char* name);

template <typename Function>
[[nodiscard]] Function SystemFunctionAs(const wchar_t* library, const char* name) {
    return reinterpret_cast<Function>(SystemFunction(library, name));
}
