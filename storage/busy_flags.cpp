#include "storage/busy_flags.h"

BusyFlags &Busy() {
    static BusyFlags flags;
    return flags;
}
