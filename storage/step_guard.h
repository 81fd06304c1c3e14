#pragma once

// The one way a storage step contains its failure: a completion step on an
// I/O thread, an engine step (COssSdk::RunStep), an item of deferred work. A
// failure inside (allocation, text conversion, a host callback that throws)
// ends the step quietly: it must not unwind into the request layer's thread.
template <class Step> void RunContained(Step &&step) noexcept {
    try {
        step();
    } catch (...) {
    }
}
