#pragma once
// The failure raised inside the bidding steps; each step's caller logs its message.
#include <QString>
#include <stdexcept>

namespace velbrin {

class BidError : public std::runtime_error {
  public:
    explicit BidError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

  private:
    QString message_;
};

// The message of any failure caught by a bidding step.
QString FailureText(const std::exception& e);

}  // namespace velbrin
