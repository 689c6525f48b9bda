// The ISO 8601 date-times of the records (regTm, editTm): any text. Checked: a read date-time is a valid
// UTC time, and anything else raises RecordParseError.
#include "api/JsonMembers.h"
#include "fuzz/FuzzSupport.h"

using namespace velbrin;
using namespace velbrin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const QDateTime time = ParseIsoDateTime(Text(data, size));
        Check(time.isValid() && time.timeSpec() == Qt::UTC, "a read date-time is a valid UTC time");
    } catch (const RecordParseError&) {
    }
    return 0;
}
