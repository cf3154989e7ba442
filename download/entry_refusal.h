#pragma once

#include <optional>
#include <string>
#include <vector>

#include "download/entry_path.h"
#include "download/run_failure.h"

// True when a run refuses the entry before asking for it: its name cannot be written exactly,
// or, in a signed run (which knows its paths ahead), it leaves the working directory, reaches
// one of the run's own names (logName: this run's log) or its way is taken by a file.
[[nodiscard]] bool RefusedBeforeAnyRequest(const EntryPath& entry, const std::string& logName,
                                           bool signedRun);

// A signed release is one whole: the first of its entries the run would refuse, as the failure
// that ends the run before anything is fetched or changed (step entry, class name); nullopt
// when every one may be written.
[[nodiscard]] std::optional<RunFailure> SignedEntryRefusal(const std::vector<std::string>& entries,
                                                           const std::string& logName);
