#pragma once
// The keyword lock request as the ad-management API takes it: one compact keyword object whose lock
// state also shows in its two ad-group objects.
#include <QString>
#include <cstdint>
#include <optional>

namespace velbrin {

struct LockFields {
    QString keywordId;
    QString keyword;
    std::int64_t customerId = 0;
    QString adgroupId;
    QString campaignId;
    std::int64_t bidAmt = 0;
    bool lock = false;  // true: paused by the user
};

QString KeywordLockBody(const LockFields& fields);

// The number a text holds when it is nothing but decimal digits (blanks around allowed), else nothing:
// such a value goes into the body unquoted, so anything else would change the JSON.
std::optional<std::int64_t> PlainNumber(const QString& text);

// True when the answer is the keyword object of this keyword with this lock state.
bool LockAnswerConfirms(const QString& answer, const QString& keywordId, bool lock);
// The answer's "editTm" text (when the ad centre changed the keyword); empty when it has none.
QString LockAnswerEditTm(const QString& answer);

}  // namespace velbrin
