#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "http/proxy.h"
#include "sequence/run_outcome.h"

// The GET a run that reports sends: the report URL with exactly result, step, error, http,
// from, to, bytes and corvane as query parameters (empty for none). Nothing that names the
// install, the user, the machine or a path.
[[nodiscard]] std::string ReportRequestUrl(const std::string& reportUrl, const RunOutcome& outcome,
                                           std::uint64_t bytes, const std::string& version);

// Whether this run is one of the share (hundredths of a percent) that report: a fresh draw from
// the system's random source each run.
[[nodiscard]] bool DrawsReport(int shareHundredths);

// The report's one bound in wall-clock time: an updater must end.
inline constexpr int ReportTotalMs = 5000;

// Sends the report once: no redirect followed, no cookie, no retry, through proxies, and given
// up after ReportTotalMs whatever the server or the resolver does. true when the server
// answered with a success.
bool SendReport(const std::string& url, const ProxyChoice& proxies);
