#include "api/HttpTransport.h"

#include "api/FailedAnswer.h"
#include "api/HttpRequest.h"
#include "api/RequestBudget.h"
#include "common/Log.h"
#include "common/SessionCredentials.h"
#include "common/SharedState.h"

#include <exception>

namespace velbrin {

namespace {

using http::Method;
using http::Request;

// Every member but PlainGet talks to the ad centre and takes its turn from the customer's budget.
QString Run(const Request& request) {
    try {
        return http::PerformWithinBudget(request).result;
    } catch (const std::exception& e) {
        return FailedAnswer(QString::fromUtf8(e.what()));
    } catch (...) {
        return FailedAnswer(QStringLiteral("unknown failure"));
    }
}

Request Make(Method method, const QString& url, std::optional<QString> authorization,
             std::optional<QString> cookie, std::optional<QString> body = std::nullopt) {
    Request r;
    r.method = method;
    r.url = url;
    r.authorization = std::move(authorization);
    r.cookie = std::move(cookie);
    r.jsonBody = std::move(body);
    return r;
}

QString StoreCookie() {
    return SessionCredentials::instance().Snapshot().cookie;
}

void TraceRequest(const Request& request) {
    logw(QStringLiteral("HTTP Request Headers:"), LogChannel::Main);
    logw(QStringLiteral("Authorization: ") + MaskSecret(request.authorization.value_or(QString())),
         LogChannel::Main);
    logw(QStringLiteral("User-Agent: ") + QString::fromLatin1(ApiUserAgent), LogChannel::Main);
    for (const QString& line : http::ExtraHeaderLines(request))
        logw(http::LoggableHeaderLine(line), LogChannel::Main);
    logw(QStringLiteral("Sending JSON Data: ") + request.jsonBody.value_or(QString()), LogChannel::Main);
}

void TraceAnswer(const http::Exchange& exchange) {
    logw(QStringLiteral("HTTP Response Headers:"), LogChannel::Main);
    for (const QString& line : exchange.headerLines) logw(http::LoggableHeaderLine(line), LogChannel::Main);
    logw(QStringLiteral("Response Data: ") + exchange.result, LogChannel::Main);
}

}  // namespace

QString ApiGet(const QString& url, const QString& authorization) {
    return Run(Make(Method::Get, url, authorization, StoreCookie()));
}

QString ApiPost(const QString& url, const QString& authorization, const QString& json) {
    return Run(Make(Method::Post, url, authorization, std::nullopt, json));
}

QString ApiPut(const QString& url, const QString& authorization, const QString& json) {
    return Run(Make(Method::Put, url, authorization, StoreCookie(), json));
}

QString ApiPutLogged(const QString& url, const QString& authorization, const QString& json) {
    QString result;
    try {
        const Request request = Make(Method::Put, url, authorization, StoreCookie(), json);
        const bool debug = DebugMode.load();
        if (debug) TraceRequest(request);
        const http::Exchange exchange = http::PerformWithinBudget(request);
        result = exchange.result;
        if (exchange.ok) {
            if (debug) TraceAnswer(exchange);
            return result;
        }
    } catch (const std::exception& e) {
        result = FailedAnswer(QString::fromUtf8(e.what()));
    } catch (...) {
        result = FailedAnswer(QStringLiteral("unknown failure"));
    }
    logw(result, LogChannel::Main);
    return result;
}

QString Common_httpGet(const QString& url) {
    const SessionSnapshot snapshot = SessionCredentials::instance().Snapshot();
    return Run(Make(Method::Get, url, snapshot.authorization, snapshot.cookie));
}

QString PlainGet(const QString& url) {
    try {  // the vendor's address: outside the ad centre's budget
        return http::Perform(Make(Method::Get, url, std::nullopt, std::nullopt)).result;
    } catch (const std::exception& e) {
        return FailedAnswer(QString::fromUtf8(e.what()));
    } catch (...) {
        return FailedAnswer(QStringLiteral("unknown failure"));
    }
}

}  // namespace velbrin
