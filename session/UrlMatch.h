#pragma once
// Whether a request URL goes to a configured service address.
#include <QString>

namespace velbrin {

// True when the URL has the base's scheme and authority (host, and port when given) and its path and
// query begin with pathPrefix. A base address named anywhere else in the URL (a query, another host's
// path) does not count: the matched requests are replayed with the session's credentials.
bool UrlAddressedTo(const QString& url, const QString& base, const QString& pathPrefix);

}  // namespace velbrin
