#pragma once
// What the ad centre requires of a keyword lock request: the keyword object the ad-management page
// sends, member by member in its order, for the keyword of the address and the calling customer.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace velbrin::sandbox {

struct LockTarget {
    std::string keywordId, groupId, campaignId;
    std::int64_t customerId = 0;
};

// The fault of the body, or nullopt when it is a well-formed lock request for the target.
std::optional<std::string> LockBodyFault(const nlohmann::ordered_json& body, const LockTarget& target);

}  // namespace velbrin::sandbox
