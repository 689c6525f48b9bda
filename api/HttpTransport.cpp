/*
 * Builds a Request for each public call and sends it through the request budget, or directly for
 * PlainGet. It records one count per attempt, with the status and the seconds elapsed, and turns
 * any thrown failure into a FailedAnswer text, so callers only ever receive a string. Make fills
 * in the method, URL, credentials and body. Run is the shared path for ApiGet, ApiPost, ApiPut and
 * Common_httpGet; ApiPutLogged repeats that path inline so it can add tracing and failure logging.
 * The cookie comes from a SessionCredentials snapshot taken when the request is built.
 */
#include "api/HttpTransport.h"

#include "api/FailedAnswer.h"
#include "api/HttpRequest.h"
#include "api/RequestBudget.h"
#include "common/Log.h"
#include "common/RunCounts.h"
#include "common/SessionCredentials.h"
#include "common/SharedState.h"

#include <QElapsedTimer>
#include <QUrl>
#include <algorithm>
#include <exception>

namespace velbrin {

namespace {

using http::Method;
using http::Request;

QElapsedTimer StartedTimer() {
    QElapsedTimer t;
    t.start();
    return t;
}

// The code of "HTTP/1.1 429 Too Many Requests"; 0 when there was no answer.
int StatusOf(const QString& statusLine) {
    // section(' ', 1, 1) takes the second space-separated field, so "HTTP/1.1 429 Too Many
    // Requests" gives "429" and then 429. An empty line or a non-numeric field gives 0 from toInt.
    return statusLine.section(QLatin1Char(' '), 1, 1).toInt();
}

// What the request asks for, for the counts: the method and the last part of the path that names a
// thing rather than one of them ("GET keywords" for /ncc/keywords/nkw-1234). Few kinds, whatever ids.
QString RequestKind(const Request& request) {
    // Indexed by the Method enum's value (Get 0, Post 1, Put 2), so a new Method needs a matching
    // entry at the same position.
    static const QString methods[] = {QStringLiteral("GET"), QStringLiteral("POST"), QStringLiteral("PUT")};
    QString thing;
    // Empty parts are skipped, and every qualifying part overwrites the one before, so the last
    // name-like part wins. For /ncc/keywords/nkw-1234, "ncc" is kept, then "keywords", and
    // "nkw-1234" is rejected for its digits. With no qualifying part the kind is just "GET ".
    for (const QString& part : QUrl(request.url).path().split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const bool named = std::all_of(part.begin(), part.end(), [](QChar c) {
            return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('-') ||
                   c == QLatin1Char('_');
        });
        if (named) thing = part;
    }
    return methods[static_cast<int>(request.method)] + QLatin1Char(' ') + thing;
}

void CountRequest(const Request& request, int status, const QElapsedTimer& took) {
    // The duration is in seconds, converted from nanoseconds so short requests keep their
    // precision.
    RunCounts::instance().request(CountedAccount(), RequestKind(request), status,
                                  static_cast<double>(took.nsecsElapsed()) / 1e9);
}

// Every member but PlainGet talks to the ad centre and takes its turn from the customer's budget.
QString Run(const Request& request) {
    const QElapsedTimer took = StartedTimer();
    try {
        // The budget calls this lambda for each attempt it refuses, and each refusal is counted on
        // its own. All counts share the one timer started above, so every duration runs from the
        // start of the call, not from the start of that attempt.
        const http::Exchange answer = http::PerformWithinBudget(request, [&](const http::Exchange& refused) {
            CountRequest(request, StatusOf(refused.statusLine), took);
        });
        CountRequest(request, StatusOf(answer.statusLine), took);
        return answer.result;
    } catch (const std::exception& e) {
        // A thrown failure is counted with status 0, the same code StatusOf gives when no answer
        // came.
        CountRequest(request, 0, took);
        return FailedAnswer(QString::fromUtf8(e.what()));
    } catch (...) {
        CountRequest(request, 0, took);
        return FailedAnswer(QStringLiteral("unknown failure"));
    }
}

// The body defaults to nothing, so GET requests carry no JSON body. The optionals are moved into
// the Request rather than copied.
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
    // The Authorization value is masked before logging; an absent one is logged as the masked
    // empty text.
    logw(QStringLiteral("Authorization: ") + MaskSecret(request.authorization.value_or(QString())),
         LogChannel::Main);
    logw(QStringLiteral("User-Agent: ") + QString::fromLatin1(ApiUserAgent), LogChannel::Main);
    // ExtraHeaderLines repeats the Authorization and Cookie lines exactly as sent, and
    // LoggableHeaderLine masks their values again.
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
    // ApiPost passes no cookie, so unlike the other members it sends no Cookie line.
    return Run(Make(Method::Post, url, authorization, std::nullopt, json));
}

QString ApiPut(const QString& url, const QString& authorization, const QString& json) {
    return Run(Make(Method::Put, url, authorization, StoreCookie(), json));
}

QString ApiPutLogged(const QString& url, const QString& authorization, const QString& json) {
    QString result;
    const Request request = Make(Method::Put, url, authorization, StoreCookie(), json);
    const QElapsedTimer took = StartedTimer();
    try {
        // DebugMode is read once, so request and answer tracing agree even if the flag changes
        // while the request runs.
        const bool debug = DebugMode.load();
        if (debug) TraceRequest(request);
        const http::Exchange exchange =
            http::PerformWithinBudget(request, [&](const http::Exchange& refused) {
                CountRequest(request, StatusOf(refused.statusLine), took);
            });
        CountRequest(request, StatusOf(exchange.statusLine), took);
        result = exchange.result;
        // Only a 2xx answer returns early. A non-2xx answer keeps its "Error: " result and falls
        // through to the failure log below, together with the caught exceptions.
        if (exchange.ok) {
            if (debug) TraceAnswer(exchange);
            return result;
        }
    } catch (const std::exception& e) {
        CountRequest(request, 0, took);
        result = FailedAnswer(QString::fromUtf8(e.what()));
    } catch (...) {
        CountRequest(request, 0, took);
        result = FailedAnswer(QStringLiteral("unknown failure"));
    }
    logw(result, LogChannel::Main);
    return result;
}

QString Common_httpGet(const QString& url) {
    // Authorization and cookie come from one snapshot, so both belong to the same moment of the
    // session.
    const SessionSnapshot snapshot = SessionCredentials::instance().Snapshot();
    return Run(Make(Method::Get, url, snapshot.authorization, snapshot.cookie));
}

QString PlainGet(const QString& url) {
    try {  // the vendor's address: outside the ad centre's budget
        // Calls Perform directly, so this request takes no turn from the budget and adds nothing
        // to the counts.
        return http::Perform(Make(Method::Get, url, std::nullopt, std::nullopt)).result;
    } catch (const std::exception& e) {
        return FailedAnswer(QString::fromUtf8(e.what()));
    } catch (...) {
        return FailedAnswer(QStringLiteral("unknown failure"));
    }
}

}  // namespace velbrin
