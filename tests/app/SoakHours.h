#pragma once
// How long the soak suites run: VELBRIN_SOAK_HOURS simulated hours (the soak run sets 24), 2 unless set.
#include <cstdlib>

namespace velbrin::testing {

inline int SoakHours() {
    const char* text = std::getenv("VELBRIN_SOAK_HOURS");
    const int hours = text ? std::atoi(text) : 0;
    return hours > 0 ? hours : 2;
}

}  // namespace velbrin::testing
