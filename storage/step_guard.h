#pragma once

// Runs one completion step on an I/O thread. A failure inside (allocation,
// text conversion, a host callback that throws) ends the step quietly: it
// must not unwind into the request layer's thread.
template <class Step>
void RunContained(Step &&step) noexcept {
    try {
        step();
    } catch (...) {
    }
}
