#pragma once

#include <windows.h>

#include <chrono>
#include <string>

// The error box (caption "Tarvo", error icon, OK) over owner, closed as if OK was pressed once
// timeout has passed: an updater runs unattended and must end.
void ShowErrorBoxClosingItself(HWND owner, const std::wstring& text,
                               std::chrono::milliseconds timeout);
