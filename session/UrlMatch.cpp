/*
 * Decides whether a request URL goes to a configured base address. Split cuts each URL into
 * scheme, authority (user information removed) and the rest. UrlAddressedTo then requires both
 * URLs to split validly, the scheme and authority to match ignoring case, and the rest to begin
 * with pathPrefix.
 */
#include "session/UrlMatch.h"

namespace velbrin {

namespace {

struct UrlParts {
    QString scheme;
    QString authority;  // without user information
    QString rest;       // from the first '/', '?' or '#' after the authority
    bool valid = false;
};

UrlParts Split(const QString& url) {
    UrlParts p;
    const qsizetype sep = url.indexOf(QLatin1String("://"));
    // A URL with no "://", or with nothing before it, stays invalid, so it never matches.
    if (sep <= 0) return p;
    p.scheme = url.left(sep);
    const qsizetype start = sep + 3;
    qsizetype end = start;
    while (end < url.size() && url[end] != QLatin1Char('/') && url[end] != QLatin1Char('?') &&
           url[end] != QLatin1Char('#'))
        ++end;
    p.authority = url.mid(start, end - start);
    const qsizetype at = p.authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) p.authority = p.authority.mid(at + 1);
    p.rest = url.mid(end);
    p.valid = !p.authority.isEmpty();
    return p;
}

}  // namespace

bool UrlAddressedTo(const QString& url, const QString& base, const QString& pathPrefix) {
    const UrlParts u = Split(url);
    const UrlParts b = Split(base);
    if (!u.valid || !b.valid) return false;
    // The prefix test is case-sensitive and covers the query too: for "/api/x?y", a prefix of
    // "/api" matches.
    return u.scheme.compare(b.scheme, Qt::CaseInsensitive) == 0 &&
           u.authority.compare(b.authority, Qt::CaseInsensitive) == 0 && u.rest.startsWith(pathPrefix);
}

}  // namespace velbrin
