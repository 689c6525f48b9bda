#include "bidding/GroupLoop.h"

#include "bidding/KeywordOptions.h"
#include "bidding/KeywordPass.h"
#include "common/Log.h"
#include "common/RunCounts.h"
#include "common/SharedState.h"
#include "common/Wait.h"

#include <algorithm>
#include <stdexcept>

namespace velbrin {

namespace {

const QString kWaitName = QStringLiteral("MultiBid");

void LogMulti(const QString& text) {
    logw(text, LogChannel::MultiGroup);
}

const LoopChecks kMultiChecks{LogChannel::MultiGroup, kWaitName, QStringLiteral("멀티 Exception message: ")};

// The wait after a group, read as the one-group loop reads its wait: a text that is no whole number
// waits nothing (logged, so the user sees why the groups follow each other at once), a negative one too.
void WaitAfterGroup(const QString& waitSeconds) {
    bool whole = false;
    const int seconds = waitSeconds.trimmed().toInt(&whole);
    if (!whole) {
        LogMulti(
            QStringLiteral("멀티 Exception message: '%1' is not a valid integer value").arg(waitSeconds));
        return;
    }
    RunCounts::instance().loopWait(CountedAccount(), QStringLiteral("GroupLoop"), std::max(seconds, 0));
    if (seconds > 0) PumpedWait(kWaitName, static_cast<std::int64_t>(seconds) * 1000);
}

}  // namespace

std::optional<GroupRow> ReadGroupRow(const GroupTable& list, int row) {
    // Held while the cells are read, so a row deleted meanwhile cannot mix two rows' ids.
    auto held = list.hold();
    if (row < 0 || row >= list.rowCount()) return std::nullopt;
    return GroupRow{list.cell(GroupTable::CampaignName, row), list.cell(GroupTable::CampaignId, row),
                    list.cell(GroupTable::GroupName, row), list.cell(GroupTable::AdgroupId, row)};
}

void select_group_multi(const QString& campaignId, const QString& campaignName, const QString& groupId,
                        const QString& groupName, LogChannel logMode, KeywordGrid& table,
                        const OptionSource& options) {
    logw(QStringLiteral(">>>>>>> select_group_multi [%1][%2]][%3][%4]")
             .arg(campaignId, campaignName, groupId, groupName),
         logMode);
    FetchKeywords(campaignId, groupId, groupName, logMode, table, options);
}

SweepResult MultiBidSweep(GroupTable& list, KeywordGrid& work, const GroupLoopEnv& env) {
    const int count = list.rowCount();
    SweepResult result;
    for (int i = 0; i < count; ++i) {
        // A close must not send the rest of the sweep's requests.
        if (ShutdownRequested()) break;
        LoginWait(kLoginWaitSteps);
        const BasicLoopSettings settings = env.settings();
        if (CheckHoursAndFloor(settings, env.currentTime, kMultiChecks) != BasicCycle::Bid) {
            ++result.held;
            continue;
        }

        const std::optional<GroupRow> row = ReadGroupRow(list, i);
        if (!row) break;  // rows were deleted during the sweep: it ends at the last one left
        if (row->campaignId.isEmpty() || row->groupId.isEmpty()) {
            LogMulti(QStringLiteral(">>>>> 캠패인 [%1] 그룹 [%2] 아이디 없음 - 건너뜀")
                         .arg(row->campaignName, row->groupName));
            continue;
        }
        LogMulti(
            QStringLiteral(">>>>> 캠패인 [%1] 그룹 [%2] 작업 처리중").arg(row->campaignName, row->groupName));
        work.clear();
        select_group_multi(row->campaignId, row->campaignName, row->groupId, row->groupName,
                           LogChannel::MultiGroup, work, env.options());
        KeywordPass(work, LogChannel::MultiGroup);
        ++result.passed;
        LogMulti(
            QStringLiteral(">>>>> 캠패인 [%1] 그룹 [%2] 작업 완료").arg(row->campaignName, row->groupName));
        WaitAfterGroup(settings.waitSeconds);
    }
    return result;
}

void MultiBid(GroupTable& list, KeywordGrid& work, const GroupLoopEnv& env) {
    const auto done = [&env] {
        LogMulti(QStringLiteral(">>>>>>>>>>>>>>>>> 멀티 그룹입찰 쓰레드 종료 Done............"));
        env.showRunning(false);
    };
    env.showRunning(true);
    try {
        while (!env.stopRequested() && !ShutdownRequested()) {
            const SweepResult sweep = MultiBidSweep(list, work, env);
            if (sweep.passed + sweep.held == 0) PumpedWait(kWaitName, kEmptyListIdleMs);
        }
    } catch (...) {
        done();
        throw;
    }
    done();
}

}  // namespace velbrin
