// Load hook of the shared library.
#include "common/run_log.h"
#include "platform/process.h"

namespace {

// Runs when the library is loaded, before any export can be called. The
// process locale is left alone: every conversion names its code page.
__attribute__((constructor)) void OnLibraryLoad() {
    platform::PinLibrary();
    CreateRunLogLock();
}

}  // namespace
