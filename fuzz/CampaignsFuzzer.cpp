// The campaign list answer: taken whole or not at all. Checked: a read list holds one campaign per
// element, and a refused answer leaves the list as it was.
#include "api/RecordParsers.h"
#include "fuzz/FuzzSupport.h"

using namespace velbrin;
using namespace velbrin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString answer = Text(data, size);
    SharedRecords<TCampaignData> list;
    TCampaignData before;
    before.CampaignId = QStringLiteral("cmp-before");
    list.replace({before});
    bool read = false;
    try {
        read = ParseCampaigns(answer, list);
    } catch (const RecordParseError&) {
    }
    const auto campaigns = list.snapshot();
    if (read) {
        const auto parsed = ParseAnswerJson(answer);
        Check(parsed && parsed->is_array() && parsed->size() == campaigns->size(),
              "a read list holds one campaign per element");
    } else {
        Check(campaigns->size() == 1 && campaigns->front().CampaignId == before.CampaignId,
              "a refused answer leaves the list as it was");
    }
    return 0;
}
