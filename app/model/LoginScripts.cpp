/*
 * Builds the JavaScript the sign-in runs in the ad-centre pages and the JSON body of the
 * advertiser login. Every id, password, label and page address from a caller goes through JsString
 * before it is placed in a script. NaverLoginScriptText defines inputStr_Fun, and InputStrCall
 * writes calls to it, so the definition has to run in the page first. OnlyOnPage wraps a finished
 * script in a check of the page's origin, and the three click scripts all come from
 * ClickByLabelScript.
 */
#include "app/model/LoginScripts.h"

#include <QUrl>
#include <nlohmann/json.hpp>

namespace velbrin {

QString JsString(const QString& text) {
    // JSON's string escaping is valid JavaScript; what JSON leaves alone but a page must not see is
    // "</" (ends an inline script) and the two line separators JavaScript treats as line ends.
    const std::string json =
        nlohmann::json(text.toStdString()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The dump call gives compact output, keeps non-ASCII as UTF-8 and puts U+FFFD in place of
    // invalid UTF-8 instead of throwing. Its result already has the surrounding quotes, so a"b
    // becomes "a\"b".
    QString literal = QString::fromStdString(json);
    // This replacement runs after dump so that the added backslash is not escaped again.
    // JavaScript reads <\/ back as </, so the string's value does not change.
    literal.replace(QStringLiteral("</"), QStringLiteral("<\\/"));
    // The dump call with ensure_ascii false leaves these two characters raw. The six-character
    // escapes decode to the same character.
    literal.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    literal.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return literal;
}

// A counter on window links the calls. Each call adds one before it starts typing and takes one
// away when its text is done. The call with afterTypingMode 1 then checks every 2 ms until the
// counter is zero and clicks the submit button titled 로그인. For example, id "ab" and password "xyz"
// make the counter 2, then 1 after two ticks and 0 after three, and only then comes the click. An
// input that is not found is never counted. Empty text finishes on the first tick.
QString NaverLoginScriptText() {
    // Typing runs on page timers; the id and the password are typed at the same time, so the login
    // button waits until every typing on the page is complete, not only the password's.
    return QStringLiteral(R"JS(function inputStr_Fun(id, name, type, str, afterTypingMode) {
  var inputs = document.querySelectorAll('input');
  var element = null;
  for (var i = 0; i < inputs.length; i++) {
    var candidate = inputs[i];
    if (candidate.getAttribute('id') === id && candidate.getAttribute('name') === name &&
        candidate.getAttribute('type') === type) { element = candidate; break; }
  }
  if (!element) { console.log('Input element not found'); return; }
  window.inputStr_Fun_typing = (window.inputStr_Fun_typing || 0) + 1;
  function afterTyping() {
    console.log('Typing complete. Now executing the next function.');
    var buttons = document.querySelectorAll('button');
    for (var j = 0; j < buttons.length; j++) {
      var button = buttons[j];
      if (button.getAttribute('title') === '로그인' && button.getAttribute('type') === 'submit') {
        button.click();
        return;
      }
    }
    console.log('Button not found');
  }
  function whenAllTyped(next) {
    var waiting = setInterval(function () {
      if ((window.inputStr_Fun_typing || 0) > 0) return;
      clearInterval(waiting);
      next();
    }, 2);
  }
  function simulateTyping(target, text, done) {
    var index = 0;
    var timer = setInterval(function () {
      if (index < text.length) {
        target.value += text.charAt(index);
        index++;
        target.dispatchEvent(new Event('input', {bubbles: true}));
      }
      if (index >= text.length) {
        clearInterval(timer);
        done();
      }
    }, 2);
  }
  element.focus();
  simulateTyping(element, String(str), function () {
    window.inputStr_Fun_typing -= 1;
    if (afterTypingMode === 1) whenAllTyped(afterTyping);
  });
}
)JS");
}

// Each string becomes a JsString literal and the mode a bare number. For example, text a'b with
// mode 0 gives inputStr_Fun("uid","id","text","a'b",0);
QString InputStrCall(const QString& inputId, const QString& inputName, const QString& inputType,
                     const QString& str, int afterTypingMode) {
    return QStringLiteral("inputStr_Fun(%1,%2,%3,%4,%5);")
        .arg(JsString(inputId), JsString(inputName), JsString(inputType), JsString(str),
             QString::number(afterTypingMode));
}

// Tag and label go into the page as the function's arguments, never into its code. The match is a
// substring of textContent, so an element whose descendants hold the label also counts, and the
// first one in document order wins. The three events carry the element's centre as
// clientX/clientY. When nothing matches, nothing happens.
QString ClickByLabelScript(const QString& tag, const QString& label) {
    return QStringLiteral(R"JS((function (tag, label) {
  var elements = document.querySelectorAll(tag);
  for (var i = 0; i < elements.length; i++) {
    var element = elements[i];
    if ((element.textContent || '').indexOf(label) === -1) continue;
    var rect = element.getBoundingClientRect();
    var x = rect.left + rect.width / 2;
    var y = rect.top + rect.height / 2;
    ['mousedown', 'mouseup', 'click'].forEach(function (type) {
      element.dispatchEvent(new MouseEvent(type, {bubbles: true, cancelable: true, view: window,
                                                  clientX: x, clientY: y, button: 0}));
    });
    return;
  }
})(%1, %2);)JS")
        .arg(JsString(tag), JsString(label));
}

QString LogoutLinkScript() {
    return ClickByLabelScript(QStringLiteral("span"), QStringLiteral("로그아웃"));
}

QString JointLogoutScript() {
    return ClickByLabelScript(QStringLiteral("button"), QStringLiteral("네이버/광고플랫폼 함께 로그아웃"));
}

QString BackToAdHomeScript() {
    return ClickByLabelScript(QStringLiteral("button"), QStringLiteral("광고홈 바로가기"));
}

QString OnlyOnPage(const QString& pageUrl, const QString& script) {
    // location.protocol + "//" + location.host: "https://host" with the port only when it is not the
    // scheme's own, the host in lower case and punycode, an IPv6 address in brackets.
    const QUrl url(pageUrl);
    const QString scheme = url.scheme().toLower();
    QString host = url.host(QUrl::FullyEncoded).toLower();
    // QUrl::host returns an IPv6 address without brackets, and location.host has them.
    if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
    const int port = url.port();
    // For any other scheme the value is -1, so an explicit port is always appended.
    const int schemePort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    QString origin = scheme + QStringLiteral("://") + host;
    if (port != -1 && port != schemePort) origin += QLatin1Char(':') + QString::number(port);
    // Only the origin becomes a literal. The script is placed as code inside the if block.
    return QStringLiteral(
               "if (location.protocol + '//' + location.host === %1) {\n%2\n} else {\n"
               "  console.log('Not the login page: nothing is filled');\n}")
        .arg(JsString(origin), script);
}

// The values are assigned directly, with no typed input events. The options text closes both the
// object literal and the dispatchEvent call, and the three events share it.
QString MemberLoginFillScript(const QString& loginId, const QString& loginPw) {
    const QString options = QStringLiteral(
        "bubbles: true, cancelable: true, view: window, clientX: x, clientY: y, button: 0}));");
    return QStringLiteral(
               "document.getElementById(\"id\").value = %1;  document.getElementById(\"pw\").value =%2;")
               .arg(JsString(loginId), JsString(loginPw)) +
           QStringLiteral("var elem = document.getElementById(\"log.login\");") +
           QStringLiteral(
               "var rect = elem.getBoundingClientRect(); var x = rect.left + (rect.width / 2); var y = "
               "rect.top + (rect.height / 2);") +
           QStringLiteral("elem.dispatchEvent(new MouseEvent(\"mousedown\", {") + options +
           QStringLiteral("elem.dispatchEvent(new MouseEvent(\"mouseup\", {") + options +
           QStringLiteral("elem.dispatchEvent(new MouseEvent(\"click\", {") + options;
}

QString AdvertiserLoginBody(const QString& loginId, const QString& loginPw) {
    // ordered_json keeps loginId before loginPwd. dump escapes both values and replaces invalid
    // UTF-8, as JsString does.
    nlohmann::ordered_json body;
    body["loginId"] = loginId.toStdString();
    body["loginPwd"] = loginPw.toStdString();
    return QString::fromStdString(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace velbrin
