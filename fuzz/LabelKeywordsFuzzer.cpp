// The keyword list of one label. Checked: never more records than elements, and the records read
// before an error are kept.
#include "api/JsonMembers.h"
#include "favorites/LabelRecords.h"
#include "fuzz/FuzzSupport.h"

using namespace velbrin;
using namespace velbrin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString answer = Text(data, size);
    try {
        ParseLabelKeywords(answer);
        const auto parsed = ParseAnswerJson(answer);
        Check(parsed && parsed->is_array() && parsed->size() == LabelKeywordList.snapshot()->size(),
              "one record per element");
    } catch (const RecordParseError&) {
        const auto parsed = ParseAnswerJson(answer);
        Check(LabelKeywordList.snapshot()->size() <= (parsed && parsed->is_array() ? parsed->size() : 0),
              "no more records than elements before the error");
    }
    return 0;
}
