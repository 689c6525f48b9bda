/*
 * Decides what one browser request means for the session and acts on it. ClassifyHookRequest takes
 * the first Authorization or Cookie header and matches the URL against the configured endpoints.
 * Chromium1BeforeResourceLoad then works on the shared SessionCredentials: it stores the cookie
 * and replays an enigma request, stores and uses the refresh token of an extend request, and
 * offers a membership request's bearer. Secrets reach the log only through MaskSecret or
 * MaskRefreshTokenInUrl.
 */
#include "session/RequestHook.h"

#include "common/Endpoints.h"
#include "common/Log.h"
#include "common/SessionCredentials.h"
#include "session/TokenRefresh.h"
#include "session/UrlMatch.h"

namespace velbrin {

namespace {

const QLatin1String RefreshTokenKey("refreshToken=");

}  // namespace

QString RefreshTokenFromUrl(const QString& url) {
    const qsizetype at = url.indexOf(RefreshTokenKey);
    // Example: "…/extend?refreshToken=abc&x=1" gives "abc&x=1".
    return at < 0 ? QString() : url.mid(at + RefreshTokenKey.size());
}

QString MaskRefreshTokenInUrl(const QString& url) {
    const qsizetype at = url.indexOf(RefreshTokenKey);
    if (at < 0) return url;
    return url.left(at + RefreshTokenKey.size()) + MaskSecret(url.mid(at + RefreshTokenKey.size()));
}

HookRequest ClassifyHookRequest(const QString& url, const RequestHeaders& headers,
                                const Endpoints& endpoints) {
    HookRequest r;
    // Names are compared in lower case. The loop stops at whichever of the two headers comes
    // first, so a request never carries both a bearer and a cookie here.
    for (const RequestHeader& h : headers) {
        const QString name = h.name.toLower();
        if (name == QLatin1String("authorization")) {
            r.bearer = h.value;
            break;
        }
        if (name == QLatin1String("cookie")) {
            r.cookie = h.value;
            break;
        }
    }
    r.enigma = UrlAddressedTo(url, endpoints.AdAuthApiBase, QStringLiteral("/auth/enigma"));
    r.extend =
        UrlAddressedTo(url, endpoints.AdAuthApiBase, QStringLiteral("/auth/local/extend?refreshToken"));
    // Requiring a bearer is what makes the later *request.bearer safe to read.
    r.membership = r.bearer.has_value() &&
                   UrlAddressedTo(url, endpoints.AdCenterHomeUrl, QStringLiteral("/api/membership"));
    return r;
}

void Chromium1BeforeResourceLoad(const QString& url, const RequestHeaders& headers) {
    try {
        const HookRequest request = ClassifyHookRequest(url, headers, CurrentEndpoints());
        SessionCredentials& store = SessionCredentials::instance();

        if (request.enigma) {
            // An enigma request without a Cookie header stores an empty cookie.
            const QString value = request.cookie.value_or(QString());
            logw(QStringLiteral("*****cookie:") + MaskSecret(value), LogChannel::Main);
            store.setCookie(value);
            ReplayEnigmaRequest(url);
        }

        if (request.extend) {
            logw(QStringLiteral("###### extend::") + MaskRefreshTokenInUrl(url), LogChannel::Main);
            const QString refreshToken = RefreshTokenFromUrl(url);
            store.setNaverRefreshToken(refreshToken);
            logw(QStringLiteral("###### naver_refreshToken::") + MaskSecret(refreshToken), LogChannel::Main);
            ExtendSessionToken(refreshToken);
        }

        // The return of offerAuthorization decides only whether the bearer is logged.
        if (request.membership && store.offerAuthorization(*request.bearer)) {
            logw(QStringLiteral("---------------- 멤버쉽 정보"), LogChannel::Main);
            logw(QStringLiteral("###### authorization:") + MaskSecret(*request.bearer), LogChannel::Main);
        }
    } catch (...) {
        // The browser's request must go on whatever happened here.
    }
}

}  // namespace velbrin
