#pragma once
// Everything besides the ad centre's API and its login pages: the vendor's services and the helper
// endpoints of the transport tests.
#include <optional>
#include <string>

#include "sandbox/Http.h"

namespace velbrin::sandbox {

// The answer for one of these paths, or nullopt.
std::optional<Response> ServicePage(const RecordedRequest& req);

// The vendor's version answer, release program and signature, or nullopt for other paths.
std::optional<Response> ReleasePage(const RecordedRequest& req, const std::string& baseUrl,
                                    const Release& release);

}  // namespace velbrin::sandbox
