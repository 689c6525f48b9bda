#include "session/RequestHook.h"

#include "common/Endpoints.h"
#include "common/Log.h"
#include "common/SessionCredentials.h"
#include "session/TokenRefresh.h"
#include "session/UrlMatch.h"

#include <optional>

namespace velbrin {

namespace {

constexpr int HookChannel = 0;
const QLatin1String RefreshTokenKey("refreshToken=");

}  // namespace

QString RefreshTokenFromUrl(const QString& url) {
    const qsizetype at = url.indexOf(RefreshTokenKey);
    return at < 0 ? QString() : url.mid(at + RefreshTokenKey.size());
}

QString MaskRefreshTokenInUrl(const QString& url) {
    const qsizetype at = url.indexOf(RefreshTokenKey);
    if (at < 0) return url;
    return url.left(at + RefreshTokenKey.size()) + MaskSecret(url.mid(at + RefreshTokenKey.size()));
}

void Chromium1BeforeResourceLoad(const QString& url, const RequestHeaders& headers) {
    try {
        // The first credential header decides: one candidate per request.
        std::optional<QString> bearer;
        std::optional<QString> cookie;
        for (const RequestHeader& h : headers) {
            const QString name = h.name.toLower();
            if (name == QLatin1String("authorization")) {
                bearer = h.value;
                break;
            }
            if (name == QLatin1String("cookie")) {
                cookie = h.value;
                break;
            }
        }

        SessionCredentials& store = SessionCredentials::instance();
        const Endpoints endpoints = CurrentEndpoints();

        if (UrlAddressedTo(url, endpoints.AdAuthApiBase, QStringLiteral("/auth/enigma"))) {
            const QString value = cookie.value_or(QString());
            logw(QStringLiteral("*****cookie:") + MaskSecret(value), HookChannel);
            store.setCookie(value);
            ReplayEnigmaRequest(url);
        }

        if (UrlAddressedTo(url, endpoints.AdAuthApiBase, QStringLiteral("/auth/local/extend?refreshToken"))) {
            logw(QStringLiteral("###### extend::") + MaskRefreshTokenInUrl(url), HookChannel);
            const QString refreshToken = RefreshTokenFromUrl(url);
            store.setNaverRefreshToken(refreshToken);
            logw(QStringLiteral("###### naver_refreshToken::") + MaskSecret(refreshToken), HookChannel);
            ExtendSessionToken(refreshToken);
        }

        if (bearer && UrlAddressedTo(url, endpoints.AdCenterHomeUrl, QStringLiteral("/api/membership"))) {
            if (store.offerAuthorization(*bearer)) {
                logw(QStringLiteral("---------------- 멤버쉽 정보"), HookChannel);
                logw(QStringLiteral("###### authorization:") + MaskSecret(*bearer), HookChannel);
            }
        }
    } catch (...) {
        // The browser's request must go on whatever happened here.
    }
}

}  // namespace velbrin
