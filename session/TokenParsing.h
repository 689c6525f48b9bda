#pragma once
// Readers of the token and customer answers of the ad centre's auth API.
#include <QString>
#include <stdexcept>

namespace velbrin {

// JSON whose top value is not an object, where an object is required.
class JsonWrongType : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct TokenPair {
    QString token;
    QString refreshToken;
};

// Lenient: "token" and "refreshToken" when they are JSON strings, else empty; text that is not JSON gives
// an empty pair. Throws JsonWrongType for JSON that is not an object.
TokenPair ParseTokenPair(const QString& answer);

// Strict, for the advertiser-account login answer: both members read as text, or the failure pair
// ("Error: " + message, "ERR").
TokenPair ParseLoginTokens(const QString& answer);

// The number member "customerId" as decimal text, or empty. Throws JsonWrongType for JSON that is not an
// object.
QString ParseCustomerId(const QString& answer);

}  // namespace velbrin
