#pragma once

#include <cstdint>

// The steps of one update run; SeqStep holds the one that runs next.
enum SeqStepValue : std::int32_t {
    SeqStart = 0,
    SeqConnect = 1,
    SeqReceiveList = 2,
    SeqPrepare = 3,
    SeqInstall = 4,
    SeqComplete = 5,
    SeqFinish = 6,
};
