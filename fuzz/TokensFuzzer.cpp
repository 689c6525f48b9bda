// The token answers of the auth API (enigma replay, extend, advertiser login). Checked: the lenient
// reader only ever raises JsonWrongType, and the strict one turns an answer that is not a JSON object
// into its failure pair instead of raising.
#include "fuzz/FuzzSupport.h"
#include "session/TokenParsing.h"

#include <nlohmann/json.hpp>

using namespace velbrin;
using namespace velbrin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString answer = Text(data, size);
    try {
        ParseTokenPair(answer);
    } catch (const JsonWrongType&) {
    }
    const TokenPair login = ParseLoginTokens(answer);
    const auto json = nlohmann::json::parse(answer.toUtf8().toStdString(), nullptr, false);
    if (!json.is_object())
        Check(login.refreshToken == QLatin1String("ERR") && login.token.startsWith(QLatin1String("Error: ")),
              "an answer that is not an object gives the failure pair");
    return 0;
}
