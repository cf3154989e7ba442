#pragma once

#include <cstdint>
#include <functional>

enum class WorkMode { Read, Write };

// The transfer's progress as the run sees it: count bytes of a body whose whole length is
// contentLength (-1 when the reply gave none; a resumed body counts from its first byte).
using WorkHandler =
    std::function<void(WorkMode mode, std::int64_t count, std::int64_t contentLength)>;

// The per-file bar's position for count bytes of a body of contentLength bytes: the share in
// percent, computed in extended precision, stored as a double, rounded half to even. A reply
// without a usable length (-1, or 0 with chunking) gives 0: the bar shows empty and the
// transfer never fails because of the display.
[[nodiscard]] int ProgressPosition(std::int64_t count, std::int64_t contentLength);
