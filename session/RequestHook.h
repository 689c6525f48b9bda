#pragma once
// The browser's request hook: picks the session's credentials out of the ad-centre pages' own requests.
#include <QString>
#include <vector>

namespace velbrin {

struct RequestHeader {
    QString name;
    QString value;
};
using RequestHeaders = std::vector<RequestHeader>;

// Called by the browser before each request it sends, on the browser's network thread. Captures the
// cookie of the enigma request and replays it, captures and uses the refresh token of an extend request,
// and takes the page's bearer from a membership request while the session has none. The request always
// proceeds unchanged; nothing here throws.
void Chromium1BeforeResourceLoad(const QString& url, const RequestHeaders& headers);

// Everything after the first "refreshToken=" of the URL (undecoded, not cut at '&'); empty when absent.
QString RefreshTokenFromUrl(const QString& url);

// The URL with the refresh token after "refreshToken=" masked.
QString MaskRefreshTokenInUrl(const QString& url);

}  // namespace velbrin
