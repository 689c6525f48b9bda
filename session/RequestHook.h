#pragma once
// The browser's request hook: picks the session's credentials out of the ad-centre pages' own requests.
#include <QString>
#include <optional>
#include <vector>

namespace velbrin {

struct Endpoints;

struct RequestHeader {
    QString name;
    QString value;
};
using RequestHeaders = std::vector<RequestHeader>;

// What one request means to the session: the first credential header it carries (Authorization or
// Cookie: one candidate per request) and which of the session's own requests it is, by its address.
struct HookRequest {
    std::optional<QString> bearer;
    std::optional<QString> cookie;
    bool enigma = false;      // its cookie is taken and the request replayed
    bool extend = false;      // its refresh token is taken and used
    bool membership = false;  // with a bearer: the bearer is offered to the session
};
HookRequest ClassifyHookRequest(const QString& url, const RequestHeaders& headers,
                                const Endpoints& endpoints);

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
