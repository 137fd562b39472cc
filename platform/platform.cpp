#include "platform/platform.h"

#include <cstdlib>

namespace {
Platform* installed = nullptr;
}

Platform& platform() {
    // Behaviour code running without an installed platform is a programming error.
    if (installed == nullptr) std::abort();
    return *installed;
}

void installPlatform(Platform* implementation) { installed = implementation; }
