/*
 * Keeps the session's tokens and customer number up to date over the ad centre's auth API. Each
 * function sends its request with the stored authorization, masks tokens in what it logs, reads
 * the answer with the TokenParsing readers and writes accepted values back into the
 * SessionCredentials singleton. TimerGetTokenTimer is the periodic entry and hands the stored
 * refresh token to ExtendSessionToken, which raises or clears the RefreshFailed alert. A
 * JsonWrongType from a parser is not caught here, so it leaves the function before anything is
 * stored. Button10Click only logs the current state.
 */
#include "session/TokenRefresh.h"

#include "api/HttpTransport.h"
#include "common/Alerts.h"
#include "common/Endpoints.h"
#include "common/Log.h"
#include "common/SessionCredentials.h"
#include "common/Text.h"
#include "session/TokenParsing.h"

namespace velbrin {

namespace {

// Number of PUTs ExtendSessionToken makes before it raises the RefreshFailed alert; the alert text
// shows the same count.
constexpr int ExtendAttempts = 4;

}  // namespace

void ReplayEnigmaRequest(const QString& url) {
    SessionCredentials& store = SessionCredentials::instance();
    const QString answer = ApiGet(url, store.authorization());
    // Text that is not JSON, such as a transport "Error: " text or an HTML page, ends the replay
    // here with nothing logged or stored.
    if (!IsValidJson(answer)) return;
    logw(QStringLiteral("enigma::") + MaskTokensInAnswer(answer), LogChannel::Session);
    const TokenPair pair = ParseTokenPair(answer);
    // A token of four characters or fewer, including the empty token ParseTokenPair gives when
    // "token" is missing or not a string, is refused and the stored pair stays as it was. A long
    // enough token is stored even when its refreshToken came back empty.
    if (pair.token.size() <= 4) return;
    store.SetSessionTokens(pair.token, pair.refreshToken);
    logw(QStringLiteral("enigma :: 찾은 Refresh Token: ") + MaskSecret(pair.refreshToken),
         LogChannel::Session);
    logw(QStringLiteral("enigma :: 찾은 Token: ") + MaskSecret(pair.token), LogChannel::Session);
    logw(QStringLiteral("enigma :: authorization: ") + MaskSecret(pair.token), LogChannel::Session);
}

void ExtendSessionToken(const QString& refreshToken) {
    SessionCredentials& store = SessionCredentials::instance();
    for (int attempt = 0; attempt < ExtendAttempts; ++attempt) {
        logw(QStringLiteral("naver_refreshToken:") + MaskSecret(refreshToken), LogChannel::Main);
        // A refresh token under ten characters ends the whole call on the first pass. It raises no
        // alert, unlike running out of attempts.
        if (refreshToken.size() < 10) {
            logw(QStringLiteral("naver_refreshToken 오류 .............................................>>") +
                     MaskSecret(refreshToken),
                 LogChannel::Main);
            return;
        }
        // The token goes on unchanged: it is what the page itself sent.
        const QString url = CurrentEndpoints().AdAuthApiBase +
                            QStringLiteral("/auth/local/extend?refreshToken=") + refreshToken;
        const QString answer = ApiPut(url, store.authorization(), QStringLiteral("{\"key\": \"value\"}"));
        logw(QStringLiteral("***********************************"), LogChannel::Session);
        logw(MaskTokensInAnswer(answer), LogChannel::Session);
        // An answer of ten characters or fewer, such as an empty body or a short error, goes
        // straight to the next attempt. The attempts follow each other with no pause.
        if (answer.size() <= 10) continue;
        const TokenPair pair = ParseTokenPair(answer);
        // A longer answer that is not JSON, or that has no usable "token", also gives a short
        // token here and moves to the next attempt.
        if (pair.token.size() <= 4) continue;
        logw(QStringLiteral("찾은 Token: ") + MaskSecret(pair.token), LogChannel::Session);
        logw(QStringLiteral("authorization: ") + MaskSecret(pair.token), LogChannel::Session);
        store.SetSessionTokens(pair.token, pair.refreshToken);
        // The attempt index counts from zero, so a success on the first PUT logs [0].
        logw(QStringLiteral(" 최신 토큰 정보 얻음.. break [%1]").arg(attempt), LogChannel::Session);
        // Clears any RefreshFailed alert that an earlier failed run raised.
        ResolveAlert(AlertKind::RefreshFailed);
        return;
    }
    // Reached only when all ExtendAttempts answers were too short or had no usable token.
    RaiseAlert(
        AlertKind::RefreshFailed,
        QStringLiteral("세션 연장 실패 (%1번 시도) - 다시 로그인이 필요할 수 있습니다").arg(ExtendAttempts));
}

void LookupCustomerId() {
    SessionCredentials& store = SessionCredentials::instance();
    const Endpoints endpoints = CurrentEndpoints();
    // Login mode 0 asks the ad centre home's membership record. Any other mode asks the
    // managed-customer record on the auth API base.
    const QString url = store.ADLGOIN_MODE() == 0
                            ? endpoints.AdCenterHomeUrl + QStringLiteral("/api/membership")
                            : endpoints.AdAuthApiBase + QStringLiteral("/api/managed-customers/me");
    const QString answer = ApiGet(url, store.authorization());
    logw(MaskTokensInAnswer(answer), LogChannel::Main);
    // Whatever ParseCustomerId returns is stored, so an answer without a numeric "customerId"
    // replaces the stored number with empty text.
    store.setCustomerId(ParseCustomerId(answer));
    logw(QStringLiteral("CustomerId: ") + store.CustomerId(), LogChannel::Main);
}

void TimerGetTokenTimer() {
    logw(QStringLiteral("***********  TimerGetTokenTimer *****************"), LogChannel::Session);
    const QString refreshToken = SessionCredentials::instance().naver_refreshToken();
    // The stored refresh token only has to pass this four-character check. Tokens of five to nine
    // characters still reach ExtendSessionToken, which logs its error line and returns.
    if (refreshToken.size() > 4) ExtendSessionToken(refreshToken);
}

void Button10Click() {
    // Reads the store and logs it. The mode is logged as is and every token goes through
    // MaskSecret.
    const SessionCredentials& store = SessionCredentials::instance();
    logw(QStringLiteral("ADLGOIN_MODE:[%1]").arg(store.ADLGOIN_MODE()), LogChannel::Session);
    logw(QStringLiteral("naver_refreshToken:") + MaskSecret(store.naver_refreshToken()), LogChannel::Session);
    logw(QStringLiteral("naver_token:") + MaskSecret(store.naver_token()), LogChannel::Session);
    logw(QStringLiteral("authorization:") + MaskSecret(store.authorization()), LogChannel::Session);
}

}  // namespace velbrin
