// The customer number of the membership and managed-customer answers. It goes into URLs and file
// names, so it is checked to be a whole number's decimal text or empty.
#include "fuzz/FuzzSupport.h"
#include "session/TokenParsing.h"

using namespace velbrin;
using namespace velbrin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QString id;
    try {
        id = ParseCustomerId(Text(data, size));
    } catch (const JsonWrongType&) {
        return 0;
    }
    for (qsizetype i = 0; i < id.size(); ++i) {
        const QChar c = id[i];
        Check((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                  (i == 0 && c == QLatin1Char('-') && id.size() > 1),
              "the customer number is decimal digits");
    }
    return 0;
}
