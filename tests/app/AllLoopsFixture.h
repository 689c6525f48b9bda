#pragma once
// The window model with its three loops running and BZ armed against the sandbox, on a test clock whose
// waits follow the time: the one-group loop on "의류 메인", the multi-group loop on "의류 메인" and "신발"
// with the page's defaults, the favorites loop on slots A and B, every row under the same limits. A
// re-login signs in through a fake browser whose page would leave the token pair in the store.
#include "FakeHost.h"
#include "RetrievalFormFixture.h"
#include "common/ClockTimer.h"
#include "common/SharedState.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QThread>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace velbrin::testing {

class AllLoops : public RetrievalForm {
  protected:
    static constexpr std::int64_t kMinuteMs = 60000;
    static constexpr int kMaxBid = 3000;  // every row's limits, whichever loop bids it
    static constexpr int kMinBid = 100;

    ScopedTestClock clock;  // Monday 2024-03-04 00:00
    FakeBrowser browser;
    sandbox::GroupInfo clothes, shoes;

    void SetUp() override {
        RetrievalForm::SetUp();
        if (HasFatalFailure()) return;
        clothes = group("의류 메인");
        shoes = group("신발");
        clock.setWaitsFollowTime(true);
        clock.onWait = [this](std::int64_t) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) return;
            auto& store = SessionCredentials::instance();
            if (!LoginInProgress.load() || store.SignedIn() ||
                !browser.currentUrl.endsWith(QStringLiteral("/front")))
                return;
            const auto pair = server_->issueTokens(sandbox::kAdvertiserLoginId);
            if (pair) store.SetSessionTokens(Q(pair->first), Q(pair->second));
        };
        form.setBrowser(&browser);
        SessionCredentials::instance().setLoginPw(Q(sandbox::kAdvertiserPassword));
    }
    void TearDown() override {
        form.Button17Click();
        form.Button33Click();
        form.Button38Click();
        form.BzExeTimer.stop();
        EXPECT_TRUE(WaitUntil([&] {
            clock.advance(kMinuteMs);
            return form.BasicLoop.stopped() && form.GroupLoop.stopped() && form.LabelLoop.stopped();
        }));
        clock.onWait = nullptr;
        log_->onLine = nullptr;
        RetrievalForm::TearDown();
    }

    // Another start of the program on the same data folder, signed in as a user signs in: the account
    // list read and the account chosen.
    void SignInAnotherStart(TForm3& next) {
        next.setHost(&host);
        next.setBrowser(&browser);
        next.setPasswordKeyFolder(data.path() + QStringLiteral("/key"));
        next.setLoginPollLimit(3);
        next.LoadAccountListQuietly();
        next.id_com();
        next.ID_ComboBox.userSelect(1);
    }

    // Options, lists and settings as a user leaves them, the timers as a sign-in does; then the three
    // loops start. `wait` is every loop's pause, `bzMinutes` BZ's tick.
    void StartAllLoops(int wait, int bzMinutes) {
        WriteGroupOptions(clothes);
        loadAccount();
        choose(clothes);
        ASSERT_GT(form.NextGrid1.rowCount(), 0);
        form.NextGrid_IDLIST.addRow({QStringLiteral("TRUE"), kLoginId, Q(sandbox::kAdvertiserPassword),
                                     QStringLiteral("0"), QString()});
        form.setPasswordKeyFolder(data.path() + QStringLiteral("/key"));

        // Multi-group: two groups with the page's defaults, under the same limits.
        AddToBidList(clothes);
        AddToBidList(shoes);
        form.Multi_BasicCheckBox.setChecked(true);
        form.GroupTargerRank.setText(QStringLiteral("2"));
        form.MaxMoney.setText(QString::number(kMaxBid));
        form.MinMoney.setText(QString::number(kMinBid));

        // Favorites: slots A and B from the labels, with options.
        form.Button34Click();
        const auto labels = server_->labels();
        for (int slot = 0; slot < 2; ++slot) {
            ASSERT_GT(form.FavoriteGrid(slot)->rowCount(), 0) << slot;
            WriteLabelOptions(Q(labels[static_cast<size_t>(slot)].id), slot);
        }
        form.CheckBox100.setChecked(true);
        form.CheckBox101.setChecked(true);

        for (Control* box : {&form.BasciWaitTimeEdit, &form.BidWaitTimeSec, &form.LabelWaitTimeEdit})
            box->setText(QString::number(wait));
        form.BizMoneyWaitTime.setText(QString::number(std::max(1, bzMinutes / 2)));
        form.BZTimeStart.setText(QStringLiteral("0"));
        form.BZTimeEnd.setText(QStringLiteral("24"));
        form.BzTime.setText(QString::number(bzMinutes));
        form.BZMoneySet1.setText(QStringLiteral("2000"));
        form.BZMoneySet2.setText(QStringLiteral("100000000"));
        form.OffWaitTime1.setText(QStringLiteral("60"));
        form.BzRankCheckWaitTime.setText(QStringLiteral("10"));
        form.BZMaxWaitCnt.setText(QStringLiteral("3"));

        // The timers as a sign-in leaves them.
        form.TimerGetToken.start(600000);
        form.ThreadTimer.start(kMinuteMs);
        form.CheckBizMoney();

        form.Button16Click();
        form.Button32Click();
        form.Button36Click();
    }
    // BZ switched on while the favorites loop runs.
    void ArmBz() {
        form.BZExe.userSetChecked(true);
        ASSERT_TRUE(form.BzExeTimer.isActive());
    }

    // The time moves on to the next whole minute once every running loop waits, as the real time would.
    void NextMinute() {
        ASSERT_TRUE(WaitUntil([&] { return clock.followingWaits() >= RunningLoops(); },
                              std::chrono::seconds(60), std::chrono::milliseconds(1)))
            << "minute " << clock.elapsed() / kMinuteMs;
        clock.advance(kMinuteMs - clock.elapsed() % kMinuteMs);
        QCoreApplication::processEvents();
    }

    // The day: `minutes` (the day's events, each minute) runs for `hours` simulated hours, then the
    // sandbox's fault rates end. False when a fatal failure cut it short.
    bool RunDay(ClockTimer& minutes, int hours) {
        minutes.start(static_cast<int>(kMinuteMs));
        while (clock.elapsed() < hours * 60 * kMinuteMs) {
            NextMinute();
            if (::testing::Test::HasFatalFailure()) return false;
        }
        minutes.stop();
        server_->clearFaultRates();
        return true;
    }

    // An option record for a keyword of a group: target rank, the limits, PC, step 10.
    static QString Record(const sandbox::KeywordInfo& k, int target) {
        return QStringList{QStringLiteral("False"),
                           Q(k.groupId),
                           Q(k.id),
                           Q(k.keyword),
                           QString::number(target),
                           QStringLiteral("0"),
                           QString::number(kMaxBid),
                           QString::number(kMinBid),
                           QStringLiteral("PC"),
                           QStringLiteral("10"),
                           QStringLiteral("09680101"),
                           QStringLiteral("False")}
            .join(QLatin1Char('^'));
    }
    void WriteGroupOptions(const sandbox::GroupInfo& g) {
        QStringList records;
        int target = 0;
        for (const auto& k : server_->keywords(g.id)) records << Record(k, target++ % 4 + 1);
        writeOptions(Q(g.id), records);
    }
    void WriteLabelOptions(const QString& labelId, int slot) {
        QStringList records;
        KeywordGrid* table = form.FavoriteGrid(slot);
        for (int row = 0; row < table->rowCount(); ++row) {
            const auto k = server_->keyword(table->cell(KeywordGrid::KeywordId, row).toStdString());
            if (k) records << Record(*k, row % 3 + 1);
        }
        writeOptions(labelId, records);
    }

    int RunningLoops() {
        int n = 0;
        for (LoopThread* loop : form.Loops()) n += !loop->stopped();
        return n;
    }

    // Every bid sent since the requests were last cleared kept the rows' limits; the number of bids.
    int CheckBids() {
        int bids = 0;
        for (const auto& r : requests("PUT", "/api/ncc/keywords")) {
            const auto body = nlohmann::json::parse(r.body, nullptr, false);
            if (!body.is_array()) continue;
            for (const auto& k : body) {
                const long long bid = std::atoll(k.value("bidAmt", std::string()).c_str());
                EXPECT_GE(bid, kMinBid) << r.body;
                EXPECT_LE(bid, kMaxBid) << r.body;
                ++bids;
            }
        }
        return bids;
    }
};

}  // namespace velbrin::testing
