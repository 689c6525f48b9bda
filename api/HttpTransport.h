#pragma once
// The blocking request family of the ad-centre client. Each call opens its own connection (or, with
// [Network] ReuseConnections on, uses its thread's kept connection to the host), sends the
// fixed browser-like header set and returns the answer body, or a text beginning "Error: " on any failure
// (for an HTTP error status: "Error: " + the status line as received). No call ever throws.
// Every member but PlainGet takes its turn from the customer's request budget (api/RequestBudget.h):
// a 429 is sent again, not returned, until the request's deadline.
#include <QString>

namespace velbrin {

// The User-Agent every request announces.
inline constexpr char ApiUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/91.0.4472.124 Safari/537.36";

// GET with the given Authorization value and the store's cookie.
QString ApiGet(const QString& url, const QString& authorization);
// POST of a JSON body with the given Authorization value; no Cookie line.
QString ApiPost(const QString& url, const QString& authorization, const QString& json);
// PUT of a JSON body with the given Authorization value and the store's cookie.
QString ApiPut(const QString& url, const QString& authorization, const QString& json);
// ApiPut that traces headers and answer on log channel 0 in debug mode and always logs its failure.
QString ApiPutLogged(const QString& url, const QString& authorization, const QString& json);
// GET with the store's authorization and cookie (one snapshot).
QString Common_httpGet(const QString& url);
// GET without any credential: for addresses outside the ad centre.
QString PlainGet(const QString& url);

}  // namespace velbrin
