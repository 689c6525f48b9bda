/*
 * Parses bid answers with exceptions turned off, so malformed text comes back as a discarded value
 * instead of throwing. SplitBidResponse breaks an answer for many keywords into one-element
 * answers that ReadBidResponse can read one by one.
 */
#include "bidding/BidResponse.h"

#include "bidding/BidError.h"

#include <nlohmann/json.hpp>

namespace velbrin {

QString ReadBidResponse(const QString& answer) {
    const auto parsed = nlohmann::json::parse(answer.toUtf8().toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array() || parsed.empty())
        throw BidError(QStringLiteral("Error: 응답 데이터가 유효하지 않습니다."));
    const auto& first = parsed.front();
    QString text;
    if (first.is_object()) {
        const auto member = first.find("bidAmt");
        if (member != first.end()) {
            if (member->is_string())
                text = QString::fromStdString(member->get<std::string>());
            else if (member->is_number() || member->is_boolean())
                text = QString::fromStdString(member->dump());
        }
    }
    // An empty string bidAmt, a missing member or a first element that is no object all end here.
    if (text.isEmpty()) throw BidError(QStringLiteral("Error: bidAmt 값이 없습니다."));
    return text;
}

std::optional<std::map<QString, QString>> SplitBidResponse(const QString& answer) {
    const auto parsed = nlohmann::ordered_json::parse(answer.toUtf8().toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
    std::map<QString, QString> byKeyword;
    for (const auto& element : parsed) {
        if (!element.is_object()) continue;
        const auto id = element.find("nccKeywordId");
        // Elements with no string nccKeywordId are skipped silently, so their keywords have no
        // entry in the map.
        if (id == element.end() || !id->is_string()) continue;
        // ordered_json keeps each element's members in their received order when it is dumped
        // again.
        byKeyword.emplace(QString::fromStdString(id->get<std::string>()),
                          QString::fromStdString(nlohmann::ordered_json::array({element}).dump()));
    }
    return byKeyword;
}

}  // namespace velbrin
