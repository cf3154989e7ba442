#pragma once

#define SECURITY_WIN32
#include <windows.h>

#include <security.h>
#include <sspi.h>

// The SSPI function table, from the system folder's secur32.dll (never imported at start-up);
// nullptr when it cannot be had.
[[nodiscard]] const SecurityFunctionTableW* Sspi();
