// The browser request hook's reading of one request: its address and its headers, as the page and the
// engine report them. Input: the URL on the first line, then one "Name: value" header per line.
// Checked against the hook's promises: only a request to the auth or home address itself counts (a base
// named in a query or another host's path does not) and the first credential header is the one
// candidate.
#include "common/Endpoints.h"
#include "fuzz/FuzzSupport.h"
#include "session/RequestHook.h"
#include "session/RequestHookFeed.h"

#include <QStringList>

using namespace velbrin;
using namespace velbrin::fuzz;

namespace {

// True when the URL's scheme is "https" and its authority (without user information) is `host`.
bool GoesToHost(const QString& url, const QString& host) {
    const QString scheme = QStringLiteral("https://");
    if (!url.startsWith(scheme, Qt::CaseInsensitive)) return false;
    qsizetype end = scheme.size();
    while (end < url.size() && url[end] != QLatin1Char('/') && url[end] != QLatin1Char('?') &&
           url[end] != QLatin1Char('#'))
        ++end;
    QString authority = url.mid(scheme.size(), end - scheme.size());
    authority = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
    return authority.compare(host, Qt::CaseInsensitive) == 0;
}

// The path and query after the authority.
QString Rest(const QString& url) {
    const qsizetype start = url.indexOf(QLatin1String("://")) + 3;
    qsizetype end = start;
    while (end < url.size() && url[end] != QLatin1Char('/') && url[end] != QLatin1Char('?') &&
           url[end] != QLatin1Char('#'))
        ++end;
    return url.mid(end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QStringList lines = Text(data, size).split(QLatin1Char('\n'));
    const QString url = lines.value(0);
    RequestHeaders headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        headers.push_back({lines[i].left(colon), lines[i].mid(colon + 1).trimmed()});
        RequestHookFeed::PageMaySetHeader(headers.back().name);
    }
    const Endpoints endpoints;  // the real addresses
    const HookRequest r = ClassifyHookRequest(url, headers, endpoints);

    Check(!(r.bearer && r.cookie), "one credential candidate per request");
    for (const RequestHeader& h : headers) {
        const QString name = h.name.toLower();
        if (name != QLatin1String("authorization") && name != QLatin1String("cookie")) continue;
        Check(name == QLatin1String("authorization") ? r.bearer == h.value : r.cookie == h.value,
              "the first credential header is the candidate");
        break;
    }
    const QString auth = QStringLiteral("atower.searchad.naver.com");
    if (r.enigma)
        Check(GoesToHost(url, auth) && Rest(url).startsWith(QLatin1String("/auth/enigma")),
              "the enigma request goes to the auth address");
    if (r.extend)
        Check(GoesToHost(url, auth) && Rest(url).startsWith(QLatin1String("/auth/local/extend?refreshToken")),
              "the extend request goes to the auth address");
    if (r.membership)
        Check(r.bearer && GoesToHost(url, QStringLiteral("searchad.naver.com")) &&
                  Rest(url).startsWith(QLatin1String("/api/membership")),
              "the membership request goes to the home address with a bearer");

    // What the hook logs and keeps of an extend request; their failures would be crashes.
    MaskRefreshTokenInUrl(url);
    RefreshTokenFromUrl(url);
    return 0;
}
