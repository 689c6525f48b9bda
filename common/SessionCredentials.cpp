/*
 * Holds the session's strings behind one mutex. Each getter and setter locks only for its own
 * field, while Snapshot, SetSessionTokens, ClearSessionTokens and Reset read or change several
 * fields under a single lock, so no thread sees them half updated. The free masking helpers shape
 * secrets for log lines.
 */
#include "common/SessionCredentials.h"

#include <QRegularExpression>

namespace velbrin {

SessionCredentials& SessionCredentials::instance() {
    static SessionCredentials store;
    return store;
}

// Expands to a locked getter that returns the field and a locked setter, once for each field
// listed below.
#define VELBRIN_FIELD(getter, setter, member)           \
    QString SessionCredentials::getter() const {        \
        std::lock_guard lock(lock_);                    \
        return member;                                  \
    }                                                   \
    void SessionCredentials::setter(const QString& v) { \
        std::lock_guard lock(lock_);                    \
        member = v;                                     \
    }
VELBRIN_FIELD(authorization, setAuthorization, authorization_)
VELBRIN_FIELD(naver_token, setNaverToken, naverToken_)
VELBRIN_FIELD(naver_refreshToken, setNaverRefreshToken, refreshToken_)
VELBRIN_FIELD(CustomerId, setCustomerId, customerId_)
VELBRIN_FIELD(cookie, setCookie, cookie_)
VELBRIN_FIELD(login_id, setLoginId, loginId_)
VELBRIN_FIELD(login_pw, setLoginPw, loginPw_)
#undef VELBRIN_FIELD

SessionSnapshot SessionCredentials::Snapshot() const {
    std::lock_guard lock(lock_);
    // Authorization and cookie are read under the same lock, so the pair comes from one moment.
    return {authorization_, cookie_};
}

void SessionCredentials::SetSessionTokens(const QString& token, const QString& refreshToken) {
    std::lock_guard lock(lock_);
    naverToken_ = token;
    refreshToken_ = refreshToken;
    authorization_ = QStringLiteral("Bearer ") + token;
}

void SessionCredentials::ClearSessionTokens() {
    std::lock_guard lock(lock_);
    authorization_.clear();
    naverToken_.clear();
    // The cookie, customer id, login id, password and login mode are kept.
    refreshToken_.clear();
}

void SessionCredentials::Reset() {
    std::lock_guard lock(lock_);
    authorization_ = naverToken_ = refreshToken_ = customerId_ = cookie_ = loginId_ = loginPw_ = QString();
    loginMode_ = 0;
}

bool SessionCredentials::offerAuthorization(const QString& candidate) {
    std::lock_guard lock(lock_);
    // The candidate is refused when it equals the stored value, or when the stored value already
    // has 10 or more characters. From an empty store, "Bearer x" is taken; a stored 13-character
    // value is kept.
    if (authorization_ == candidate || authorization_.size() >= 10) return false;
    authorization_ = candidate;
    return true;
}

int SessionCredentials::ADLGOIN_MODE() const {
    std::lock_guard lock(lock_);
    return loginMode_;
}

void SessionCredentials::setAdLoginMode(int v) {
    std::lock_guard lock(lock_);
    loginMode_ = v;
}

bool SessionCredentials::SignedIn() const {
    std::lock_guard lock(lock_);
    return authorization_.size() > 10;
}

QString MaskSecret(const QString& value) {
    if (value.isEmpty()) return {};
    if (value.size() <= 4) return QStringLiteral("***");
    // "abcdefgh" becomes "abcd***(8)". The length counts UTF-16 units.
    return value.left(4) + QStringLiteral("***(") + QString::number(value.size()) + QLatin1Char(')');
}

QString MaskTokensInAnswer(const QString& answer) {
    // "token": "value" or "refreshToken": "value", escapes inside the value included.
    static const QRegularExpression member(
        QStringLiteral(R"RX(("(?:token|refreshToken)"\s*:\s*")((?:[^"\\]|\\.)*)")RX"));
    QString out;
    qsizetype last = 0;
    for (auto it = member.globalMatch(answer); it.hasNext();) {
        const auto m = it.next();
        // Copies the text up to the value's start, then the masked value and the closing quote,
        // and resumes after the match. For example, {"token":"abcdefgh"} becomes
        // {"token":"abcd***(8)"}.
        out += answer.mid(last, m.capturedStart(2) - last) + MaskSecret(m.captured(2)) + QLatin1Char('"');
        last = m.capturedEnd(0);
    }
    return out + answer.mid(last);
}

}  // namespace velbrin
