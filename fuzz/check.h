/*
 * Gives the fuzz targets a check that prints the failed condition with its place and aborts, which
 * the fuzzer reports as a crash.
 */
#pragma once

// What must always hold; unlike assert, it stays in optimised builds.
#include <cstdio>
#include <cstdlib>

// The do-while makes it a single statement, so it also works in an unbraced if with else.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);    \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
