#pragma once

#include <cstdint>

#include "platform/system_cause.h"

// A Windows code (GetLastError, WSAGetLastError, SECURITY_STATUS, HRESULT) with the system's
// own text for it, in UTF-8.
[[nodiscard]] SystemCause WindowsCause(std::uint32_t code);
