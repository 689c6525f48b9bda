/*
 * Builds the impression-preview request URL from the keyword, region and device, encoding the
 * query values byte by byte.
 */
#include "bidding/PreviewUrl.h"

#include <QByteArray>

namespace velbrin {

namespace {

bool StaysAsIs(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!':
        case '$':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '-':
        case '.':
        case '@':
        case '_':
            return true;
        default:
            return false;
    }
}

}  // namespace

QString EncodeQueryValue(const QString& value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray utf8 = value.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    // Runs over UTF-8 bytes. Non-ASCII bytes are negative as char, fall outside every range in
    // StaysAsIs and are always percent-encoded. For example, "a b&" becomes "a+b%26".
    for (const char c : utf8) {
        if (StaysAsIs(c)) {
            out.append(QLatin1Char(c));
        } else if (c == ' ') {
            out.append(QLatin1Char('+'));
        } else {
            // The cast to unsigned makes byte >> 4 and byte & 0x0F each fall in 0..15; '&' (0x26)
            // gives "%26".
            const auto byte = static_cast<unsigned char>(c);
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(kHex[byte >> 4]));
            out.append(QLatin1Char(kHex[byte & 0x0F]));
        }
    }
    return out;
}

QString ChannelAlias(const QString& device) {
    // The comparison is exact, so "mobile" or " MOBILE" gets the other alias.
    return device == QLatin1String("MOBILE") ? QStringLiteral("mnaver.tab.m.all")
                                             : QStringLiteral("naver.search.pc.pl");
}

QString PreviewUrl(const QString& gatewayBase, const QString& keyword, const QString& region,
                   const QString& device) {
    // Only an empty region falls back to the default; callers trim the cell first.
    const QString code = region.isEmpty() ? QString::fromLatin1(kDefaultRegion) : region;
    // Region codes are digits, which the encoding leaves alone; encoding still keeps an edited cell
    // from adding parameters of its own to the request.
    return gatewayBase + QStringLiteral("/api/ncc/impression-preview/power-link?keyword=") +
           EncodeQueryValue(keyword) + QStringLiteral("&regionalCode=") + EncodeQueryValue(code) +
           QStringLiteral("&channelAlias=") + ChannelAlias(device);
}

}  // namespace velbrin
