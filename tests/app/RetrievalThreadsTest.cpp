// A choice on the window while a loop thread reloads its keyword table: one retrieval at a time.
#include "RetrievalFormFixture.h"
#include "api/Retrieval.h"
#include "bidding/GroupKeywords.h"
#include "tests/support/WaitUntil.h"

#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

namespace velbrin::testing {
namespace {

std::vector<std::string> LoadTargets(const sandbox::GroupInfo& g) {
    return {"/api/ncc/keywords?nccAdgroupId=" + g.id + "&recordSize=1001",
            "/api/ncc/campaigns/" + g.campaignId, "/api/ncc/adgroups/" + g.id};
}

TEST_F(RetrievalForm, AGroupChoiceWaitsForALoopsReload) {
    loadAccount();
    const auto shoes = group("신발");
    const auto clothes = group("의류 메인");
    form.Campaign_ComboBox.userSelect(campaignIndex(clothes.campaignId));
    const int item = static_cast<int>(form.Group_ComboBox.items().indexOf(Q(clothes.name)));
    server_->clearRequests();

    std::atomic<bool> requestsBeforeReload{true};
    std::atomic<bool> holding{false};
    std::atomic<int> ticks{0};
    std::atomic<bool> windowLive{false};
    QTimer paint;  // stands for the window's own events: they keep coming while the choice waits
    QObject::connect(&paint, &QTimer::timeout, [&] { ++ticks; });
    paint.start(5);
    std::thread loop([&] {
        RetrievalLock retrieval;  // the loop's reload has begun
        holding = true;
        if (!WaitUntil([] { return RetrievalLock::Waiting() == 1; })) return;
        const int before = ticks.load();
        windowLive = WaitUntil([&] { return ticks.load() >= before + 3; });
        requestsBeforeReload = !server_->requests().empty();
        select_group(Q(shoes.campaignId), Q(shoes.id), Q(shoes.name), LogChannel::Main, form.NextGrid1,
                     {data.path(), {}});
    });
    // The choice is made while the loop holds the lock; the loop goes on once the choice waits for it.
    const bool loopHolds = WaitUntil([&] { return holding.load(); });
    if (loopHolds) form.Group_ComboBox.userSelect(item);
    loop.join();
    ASSERT_TRUE(loopHolds);
    EXPECT_TRUE(windowLive.load());

    EXPECT_FALSE(requestsBeforeReload.load());  // the choice sent nothing while it waited
    std::vector<std::string> expected = LoadTargets(shoes);
    for (const auto& t : LoadTargets(clothes)) expected.push_back(t);
    EXPECT_EQ(targets(), expected);
    ASSERT_EQ(form.NextGrid1.rowCount(), static_cast<int>(server_->keywords(clothes.id).size()));
    for (const QStringList& row : form.NextGrid1.rows())
        EXPECT_EQ(row[KeywordGrid::AdgroupId], Q(clothes.id));
}

TEST_F(RetrievalForm, ChoicesAndLoopReloadsNeverInterleave) {
    loadAccount();
    const auto shoes = group("신발");
    const auto clothes = group("의류 메인");
    form.Campaign_ComboBox.userSelect(campaignIndex(clothes.campaignId));
    const int item = static_cast<int>(form.Group_ComboBox.items().indexOf(Q(clothes.name)));
    server_->clearRequests();

    std::atomic<bool> stop{false};
    std::atomic<int> reloads{0};
    std::thread loop([&] {
        while (!stop.load()) {
            select_group(Q(shoes.campaignId), Q(shoes.id), Q(shoes.name), LogChannel::MultiGroup,
                         form.NextGrid1, {data.path(), {}});
            ++reloads;
        }
    });
    for (int i = 0; i < 8; ++i) {
        form.Group_ComboBox.userSelect(item);
        // Between loads the table holds one group's keywords only.
        const auto rows = form.NextGrid1.rows();
        ASSERT_FALSE(rows.empty());
        for (const QStringList& row : rows)
            EXPECT_EQ(row[KeywordGrid::AdgroupId], rows[0][KeywordGrid::AdgroupId]);
    }
    ASSERT_TRUE(WaitUntil([&] { return reloads.load() > 0; }));
    stop = true;
    loop.join();

    // Every load's three requests arrive together.
    const auto seen = targets();
    ASSERT_EQ(seen.size() % 3, 0u);
    for (size_t i = 0; i < seen.size(); i += 3) {
        const bool isShoes = seen[i] == LoadTargets(shoes)[0];
        const auto load = LoadTargets(isShoes ? shoes : clothes);
        EXPECT_EQ(std::vector<std::string>(seen.begin() + static_cast<long>(i),
                                           seen.begin() + static_cast<long>(i) + 3),
                  load)
            << "at request " << i;
    }
    EXPECT_TRUE(host.errors.isEmpty());
}

}  // namespace
}  // namespace velbrin::testing
