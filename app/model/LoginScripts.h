#pragma once
// The scripts the sign-in runs in the ad-centre pages and the body of the advertiser-account login.
// Every id and password goes in as a string literal made by JsString, so it is always data: no quote,
// backslash, line break or "</script>" in it can end the literal or the script.
#include <QString>

namespace velbrin {

// A double-quoted JavaScript (and JSON) string literal holding the text: quotes, backslashes and control
// characters escaped, "</" written as "<\/" and U+2028/U+2029 escaped (line ends inside JavaScript).
QString JsString(const QString& text);

// The text of NaverLoginScriptMemo: defines inputStr_Fun(id, name, type, str, afterTypingMode).
QString NaverLoginScriptText();

// inputStr_Fun(<id>,<name>,<type>,<str>,<afterTypingMode>); every argument a literal.
QString InputStrCall(const QString& inputId, const QString& inputName, const QString& inputType,
                     const QString& str, int afterTypingMode);

// Clicks (mousedown, mouseup, click at its centre) the first <tag> whose text includes the label.
QString ClickByLabelScript(const QString& tag, const QString& label);
QString LogoutLinkScript();    // span "로그아웃"
QString JointLogoutScript();   // button "네이버/광고플랫폼 함께 로그아웃"
QString BackToAdHomeScript();  // button "광고홈 바로가기"

// The script, run only where the page's own location has the scheme, host and port of `pageUrl`; elsewhere
// it writes "Not the login page: nothing is filled" to the console. The address the program last saw
// may be stale (the headless browser reports it after the fact); the page's location is not.
QString OnlyOnPage(const QString& pageUrl, const QString& script);

// The member login form: fills id and pw and presses "log.login" with mouse events.
QString MemberLoginFillScript(const QString& loginId, const QString& loginPw);

// {"loginId":...,"loginPwd":...} of the advertiser-account login, built as JSON.
QString AdvertiserLoginBody(const QString& loginId, const QString& loginPw);

}  // namespace velbrin
