/*
 * Resets the process-wide values the program keeps to how a fresh program starts, and wraps that
 * reset around every test with a gtest listener. The listener holds a ProgramStateGuard, which
 * resets when made and again when destroyed. Each test therefore begins clean, and whatever it
 * left behind is gone before the next one.
 */
#include "tests/support/ProgramState.h"

#include "api/RecordLists.h"
#include "app/model/Selections.h"
#include "bidding/BidHistory.h"
#include "bidding/UnshownHold.h"
#include "common/Alerts.h"
#include "common/Endpoints.h"
#include "common/Log.h"
#include "common/OwnEdits.h"
#include "common/RunCounts.h"
#include "common/SessionCredentials.h"
#include "common/SharedState.h"
#include "common/Wait.h"
#include "favorites/LabelRecords.h"

#include <gtest/gtest.h>
#include <memory>

namespace velbrin::testing {

void ResetProgramState() {
    SessionCredentials::instance().Reset();
    SetCurrentEndpoints(Endpoints());
    DebugMode = false;
    RankDataView_Debug = false;
    LoginInProgress = false;
    BizMoneyBalance = 0;
    BizMoneyLastKnown = 0;
    BizMoneyKnown = false;
    BizMoneyLastRead = 0;
    BizMoneyReadFailed = false;
    // These four are the chosen campaign and group, as id and name, and each is emptied through
    // the same set call.
    for (SharedText* choice : {&global_CampaignId, &globla_camName, &global_nccAdgroupId, &globla_groupName})
        choice->set(QString());
    CampaignDataArray.clear();
    AdgroupDataArray.clear();
    KeywordDataArray.clear();
    LabelList.clear();
    LabelKeywordList.clear();
    ActivityLog::instance().setFileOption(false);
    SetBidHistorySink({});
    UnshownHold::instance().reset();
    AlertSource::instance().reset();
    RunCounts::instance().reset();
    ForgetOwnKeywordEdits();
    ResetShutdown();
}

namespace {

// OnTestStart comes before the fixture is made and OnTestEnd after it is gone.
class ProgramStateListener : public ::testing::EmptyTestEventListener {
    // The guard lives from OnTestStart to OnTestEnd. The reset therefore runs before the fixture's
    // SetUp builds its state, and again after TearDown and the fixture are gone.
    void OnTestStart(const ::testing::TestInfo&) override { guard_ = std::make_unique<ProgramStateGuard>(); }
    void OnTestEnd(const ::testing::TestInfo&) override { guard_.reset(); }
    std::unique_ptr<ProgramStateGuard> guard_;
};

}  // namespace

// gtest owns and deletes appended listeners, so the raw new is not leaked.
void GuardProgramStateAroundEachTest() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProgramStateListener);
}

}  // namespace velbrin::testing
