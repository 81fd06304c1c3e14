#pragma once

// Shared by the transfer engine's files: how one step runs.
#include "common/scoped_lock.h"
#include "storage/oss_sdk.h"
#include "storage/step_guard.h"
#include "storage/transfer_flows.h"

namespace engine_detail {
// Steps of the engine under way on this thread. Steps nest (a part's notice
// runs the file step), and only the outermost one runs the deferred work.
inline thread_local int stepDepth = 0;
}  // namespace engine_detail

template <class Body> void COssSdk::RunStep(Body body) {
    ++engine_detail::stepDepth;
    {
        CNxRITICAL_SECTION_Lock hold(&lock);
        RunContained(body);
    }
    --engine_detail::stepDepth;
    RunDeferred();
}
