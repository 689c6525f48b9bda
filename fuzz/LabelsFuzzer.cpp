// The label list answer that fills the ten favorite slots. Checked: a refused answer leaves no labels,
// a read one holds one label per element.
#include "api/JsonMembers.h"
#include "favorites/LabelRecords.h"
#include "fuzz/FuzzSupport.h"

using namespace velbrin;
using namespace velbrin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString answer = Text(data, size);
    try {
        ParseLabels(answer);
        const auto parsed = ParseAnswerJson(answer);
        Check(parsed && parsed->is_array() && parsed->size() == LabelList.snapshot()->size(),
              "one label per element");
    } catch (const RecordParseError&) {
        Check(LabelList.snapshot()->empty(), "a refused answer leaves no labels");
    }
    for (const TMyRecord& label : *LabelList.snapshot()) DateTextOrNA(label.regTm);
    return 0;
}
