/*
 * Reads one preview answer, a JSON array of ads, and finds the 1-based position of the first ad
 * whose display_url matches the host, along with the number of ads and a retry indicator.
 */
#include "bidding/OwnAdRank.h"

#include "bidding/BidError.h"
#include "bidding/LogFormat.h"
#include "common/Log.h"
#include "common/SharedState.h"

#include <nlohmann/json.hpp>

namespace velbrin {

OwnAdRank FindOwnAdRank(const QString& answer, const QString& host, LogChannel logMode, int previousRetry,
                        bool quiet) {
    OwnAdRank result;
    result.retry = previousRetry;
    // The captcha text is tested before parsing, and retry keeps previousRetry here.
    if (answer.contains(QLatin1String("need to check captcha"))) {
        result.rank = kCaptchaRank;
        return result;
    }
    try {
        const auto ads = nlohmann::json::parse(answer.toUtf8().toStdString());
        if (!ads.is_array()) throw BidError(QStringLiteral("Invalid JSON format.400"));
        // retry is cleared only once the answer is known to be an array. adCount counts every
        // element, including those after the match.
        result.retry = 0;
        result.adCount = static_cast<int>(ads.size());
        int position = 0;
        for (const auto& ad : ads) {
            ++position;
            const auto member = ad.is_object() ? ad.find("display_url") : ad.end();
            // A malformed element before the match fails the whole answer. Elements after the
            // match are never examined because of the break.
            if (!ad.is_object() || member == ad.end() || !member->is_string())
                throw BidError(QStringLiteral("Error parsing display_url"));
            const QString displayUrl = QString::fromStdString(member->get<std::string>());
            if (!quiet && DebugMode.load())
                logw(Fmt(u"FinalUrl: %s   === findurl: %s", {displayUrl, host}), LogChannel::Main);
            // An empty host occurs in every text; only an empty display_url is the same host then.
            if (displayUrl == host || (!host.isEmpty() && displayUrl.contains(host))) {
                result.rank = position;
                break;
            }
        }
    } catch (const std::exception& e) {
        if (!quiet) logw(QStringLiteral("Error: ") + FailureText(e), logMode);
        // Any exception, including parse errors, gives rank 0, adCount 0 and retry kRetryAnswer,
        // so answered() is false.
        result = OwnAdRank{0, 0, kRetryAnswer};
    }
    return result;
}

}  // namespace velbrin
