#pragma once
// Text from the sandbox's standard strings.
#include <QString>
#include <string>

namespace velbrin::testing {

inline QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace velbrin::testing
