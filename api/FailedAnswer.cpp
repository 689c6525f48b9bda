/*
 * Adds, detects and strips the "Error: " prefix: FailureOf("Error: timeout") gives "timeout", and
 * a plain body gives empty text.
 */
#include "api/FailedAnswer.h"

namespace velbrin {

namespace {
const QLatin1StringView kPrefix("Error: ");
}  // namespace

QString FailedAnswer(const QString& failure) {
    return kPrefix + failure;
}

bool IsFailedAnswer(const QString& answer) {
    return answer.startsWith(kPrefix);
}

QString FailureOf(const QString& answer) {
    return IsFailedAnswer(answer) ? answer.mid(kPrefix.size()) : QString();
}

}  // namespace velbrin
