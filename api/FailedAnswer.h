#pragma once
// A call of the transport answers with the body, or with "Error: " and what failed: the one place that
// builds and recognises such an answer.
#include <QString>

namespace velbrin {

// "Error: " + the failure.
QString FailedAnswer(const QString& failure);
// True when the answer is a failure rather than a body.
bool IsFailedAnswer(const QString& answer);
// What failed, without the prefix; empty when the answer is a body.
QString FailureOf(const QString& answer);

}  // namespace velbrin
