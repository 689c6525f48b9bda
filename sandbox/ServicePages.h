#pragma once
// Everything besides the ad centre's API and its login pages: the vendor's services and the helper
// endpoints of the transport tests.
#include <optional>
#include <string>

#include "sandbox/Http.h"

namespace velbrin::sandbox {

// The answer for one of these paths, or nullopt. baseUrl is the address clients reach us by.
std::optional<Response> ServicePage(const RecordedRequest& req, const std::string& baseUrl);

}  // namespace velbrin::sandbox
