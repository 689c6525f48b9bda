#pragma once
// The impression-preview request of the rank check.
#include <QString>

namespace velbrin {

inline constexpr const char* kDefaultRegion = "09680101";

// Query-value encoding: A-Z a-z 0-9 ! $ ' ( ) * - . @ _ stay, a space becomes '+',
// everything else is its UTF-8 bytes as %XX (upper-case hex).
QString EncodeQueryValue(const QString& value);
// "mnaver.tab.m.all" for the exact device text "MOBILE", otherwise "naver.search.pc.pl".
QString ChannelAlias(const QString& device);
// Full preview URL under the gateway base; an empty region means the default region.
QString PreviewUrl(const QString& gatewayBase, const QString& keyword, const QString& region,
                   const QString& device);

}  // namespace velbrin
