/*
 * Looks up an environment variable, checking for null because std::string cannot be built from it.
 */
#include "platform/environment.h"

#include <cstdlib>

std::string EnvironmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}
