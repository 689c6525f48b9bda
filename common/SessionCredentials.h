#pragma once
// The one process-wide store of the ad-centre session, guarded by one lock.
#include <QString>
#include <mutex>

namespace velbrin {

struct SessionSnapshot {
    QString authorization;
    QString cookie;
};

class SessionCredentials {
  public:
    static SessionCredentials& instance();

    SessionSnapshot Snapshot() const;
    // naver_token := token, naver_refreshToken := refresh, authorization := "Bearer " + token, in one step.
    void SetSessionTokens(const QString& token, const QString& refreshToken);
    void ClearSessionTokens();
    void Reset();  // everything back to the start-up state

    QString authorization() const;
    void setAuthorization(const QString& v);
    // Stores the candidate only while the stored value is shorter than 10 characters and differs; true if
    // stored.
    bool offerAuthorization(const QString& candidate);
    QString naver_token() const;
    void setNaverToken(const QString& v);
    QString naver_refreshToken() const;
    void setNaverRefreshToken(const QString& v);
    QString CustomerId() const;
    void setCustomerId(const QString& v);
    QString cookie() const;
    void setCookie(const QString& v);
    int ADLGOIN_MODE() const;
    void setAdLoginMode(int v);
    QString login_id() const;
    void setLoginId(const QString& v);
    QString login_pw() const;
    void setLoginPw(const QString& v);

    // Signed in: authorization longer than 10 characters.
    bool SignedIn() const;

  private:
    SessionCredentials() = default;
    mutable std::mutex lock_;
    QString authorization_, naverToken_, refreshToken_, customerId_, cookie_, loginId_, loginPw_;
    int loginMode_ = 0;
};

// First four characters + "***" + "(length)"; empty stays empty; four or fewer characters give "***".
QString MaskSecret(const QString& value);
// A JSON answer with the values of its "token" and "refreshToken" members masked (text otherwise unchanged).
QString MaskTokensInAnswer(const QString& answer);

}  // namespace velbrin
