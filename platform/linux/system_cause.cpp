#include "platform/system_cause.h"

#include <cerrno>
#include <cstring>

SystemCause ErrnoCause(int code) {
    char text[256] = {};
    // The GNU strerror_r may give its own static text instead of filling the buffer.
    const char* said = strerror_r(code, text, sizeof text);
    return {CauseSource::Errno, code, said != nullptr ? said : text};
}

SystemCause LastSystemCause() {
    return ErrnoCause(errno);
}
