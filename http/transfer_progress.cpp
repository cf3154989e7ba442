/*
 * Turns a byte count into a whole percentage for display.
 */
#include "http/transfer_progress.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

int ProgressPosition(std::int64_t count, std::int64_t contentLength) {
    if (contentLength <= 0) {
        return 0;
    }
    const long double share =
        static_cast<long double>(count) / static_cast<long double>(contentLength);
    const auto percent = static_cast<double>(share * 100.0L);
    // nearbyint rounds half to even in the default rounding mode.
    const double rounded = std::nearbyint(std::clamp(percent, -2147483648.0, 2147483647.0));
    // The clamp above keeps this cast within int's range; 1 of 8 bytes, 12.5, ends as 12.
    return static_cast<int>(rounded);
}
