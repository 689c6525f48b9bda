/*
 * Checks the integer text in input boxes. A refusal is logged once for each distinct bad text per
 * box name and log channel, so re-checking a box again and again does not fill the log.
 */
#include "app/model/NumberBoxes.h"

#include "common/Log.h"

namespace velbrin {

std::optional<std::int64_t> NumberIn(const QString& text, NumberRange range) {
    const QString t = text.trimmed();
    const qsizetype first = t.startsWith(QLatin1Char('-')) ? 1 : 0;
    // 18 digits at most: the value fits a 64-bit integer whatever they are.
    if (t.size() == first || t.size() - first > 18) return std::nullopt;
    // Empty text and a lone "-" are refused above. A "+" sign, inner spaces or a decimal point
    // fail here.
    for (qsizetype i = first; i < t.size(); ++i)
        if (t[i] < QLatin1Char('0') || t[i] > QLatin1Char('9')) return std::nullopt;
    const std::int64_t value = t.toLongLong();
    // Both ends of the range are allowed.
    if (value < range.low || value > range.high) return std::nullopt;
    return value;
}

QString NumberBoxRefusal(const Control& box, const QString& text, NumberRange range) {
    const QString name = box.label().trimmed().isEmpty()
                             ? box.name()
                             : QStringLiteral("%1(%2)").arg(box.name(), box.label().trimmed());
    return QStringLiteral("입력값 오류 - %1 [%2]: %3 ~ %4 사이의 정수를 입력하세요")
        .arg(name, text, QString::number(range.low), QString::number(range.high));
}

bool NumberBoxWatch::accepts(const Control& box, NumberRange range, LogChannel logMode) {
    const QString text = box.text();
    const bool good = NumberIn(text, range).has_value();
    {
        std::lock_guard guard(lock_);
        // A good value clears the entry, so the same bad text is reported again after the box was
        // once valid.
        const auto key = std::make_pair(box.name(), logMode);
        if (good) {
            reported_.erase(key);
            return true;
        }
        const auto it = reported_.find(key);
        if (it != reported_.end() && it->second == text) return false;
        reported_[key] = text;
    }
    // Logging happens outside the lock.
    logw(NumberBoxRefusal(box, text, range), logMode);
    return false;
}

}  // namespace velbrin
