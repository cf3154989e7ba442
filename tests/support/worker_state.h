#pragma once

#include <string>

#include "download/run_undo.h"
#include "text/log_file.h"

// What a run holds for its worker besides the list and the client.
struct WorkerRunState {
    RunUndo Undo;
    std::string LogName = LogFileName();
};
