#pragma once

#include "platform/critical_section.h"

// Holds a critical section for the lifetime of the object; a null section
// makes it a no-op.
class CNxRITICAL_SECTION_Lock {
public:
    explicit CNxRITICAL_SECTION_Lock(platform::CriticalSection *section) : section_(section) {
        if (section_) section_->Enter();
    }
    virtual ~CNxRITICAL_SECTION_Lock() {
        if (section_) section_->Leave();
    }
    CNxRITICAL_SECTION_Lock(const CNxRITICAL_SECTION_Lock &) = delete;
    CNxRITICAL_SECTION_Lock &operator=(const CNxRITICAL_SECTION_Lock &) = delete;

private:
    platform::CriticalSection *section_;
};
