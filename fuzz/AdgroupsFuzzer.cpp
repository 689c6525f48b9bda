// The ad-group list answer: a bad member ends its group only. Checked: never more groups than elements.
#include "api/RecordParsers.h"
#include "fuzz/FuzzSupport.h"

using namespace velbrin;
using namespace velbrin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString answer = Text(data, size);
    try {
        const std::vector<TAdgroupData> groups = ParseAdgroups(answer);
        const auto parsed = ParseAnswerJson(answer);
        Check(parsed ? groups.size() <= parsed->size() : groups.empty(),
              "no more groups than elements, none from text that is not JSON");
    } catch (const RecordParseError&) {
    }
    return 0;
}
