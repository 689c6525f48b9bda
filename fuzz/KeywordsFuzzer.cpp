// The keyword list answer (up to 1001 keywords of a group): a bad member is logged and the rest read.
// Checked: one record per element, whatever its members hold.
#include "api/RecordParsers.h"
#include "fuzz/FuzzSupport.h"

using namespace velbrin;
using namespace velbrin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString answer = Text(data, size);
    try {
        const std::vector<TKeywordRecord> keywords = ParseKeywords(answer);
        const auto parsed = ParseAnswerJson(answer);
        Check(parsed && parsed->is_array() && parsed->size() == keywords.size(), "one record per element");
    } catch (const RecordParseError&) {
    }
    return 0;
}
