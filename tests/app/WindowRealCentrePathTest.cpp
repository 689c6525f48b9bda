// The ad centre as it really behaves, through the real window on an X display (run under xvfb-run) with
// the real browser against the sandbox: the service page shows the request budget and today's 429
// answers, the account-change question names what BZ left off, and leaving the account while a loop runs
// is refused in a box of the window.
#include "WindowBoxes.h"
#include "WindowProgram.h"
#include "common/Endpoints.h"
#include "common/SessionCredentials.h"
#include "favorites/KeywordOnOff.h"
#include "favorites/OffJournal.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <vector>

using namespace velbrin;
using namespace std::chrono_literals;
using velbrin::testing::AnswerNextBox;
using velbrin::testing::BoxesHost;
using velbrin::testing::kCampaign;
using velbrin::testing::kGroup;
using velbrin::testing::Q;
using velbrin::testing::SeenBox;
using velbrin::testing::WaitUntil;

namespace {

constexpr int kServicePage = 5;

class WindowRealCentre : public velbrin::testing::BoxesSuite {
  protected:
    void TearDown() override {
        server->clearFaults();
        server->setRequestLimit(0);
        Endpoints endpoints = CurrentEndpoints();
        endpoints.RequestsPerSecond = 0;
        SetCurrentEndpoints(endpoints);
        WindowSuite::TearDown();
    }
    static QString AccountChosen() { return Widget<QComboBox>("ID_ComboBox")->currentText(); }
};

// Over the ad centre's limit the program's calls are answered 429 and sent again; the service page,
// opened afterwards, shows at once the budget in force, the setting and the 429 answers of today.
TEST_F(WindowRealCentre, TheServicePageShowsTheBudgetAndTodays429sWhenItOpens) {
    ASSERT_NO_FATAL_FAILURE(SignedIn());
    ShowPage(kAccountPage);
    // The program's own budget, as it keeps it against the ad centre (the sandbox's endpoints have none).
    Endpoints endpoints = CurrentEndpoints();
    endpoints.RequestsPerSecond = Endpoints().RequestsPerSecond;
    SetCurrentEndpoints(endpoints);
    server->setRequestLimit(3);
    Pick("Campaign_ComboBox", kCampaign);
    Pick("Group_ComboBox", kGroup);
    ASSERT_TRUE(
        WaitUntil([] { return form->NextGrid1.rowCount() > 0 && !form->DataLoading_Panel.visible(); }, 120s));
    const std::uint64_t before = server->limitSeen().refused;
    ASSERT_GT(before, 0u) << "no call met the limit";

    ShowPage(kServicePage);
    const std::uint64_t after = server->limitSeen().refused;
    auto* line = Widget<QLabel>("RequestBudgetState");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    static const QRegularExpression shown(
        QStringLiteral("^요청 한도: 초당 ([0-9.]+)회 \\(설정 ([0-9.]+)회\\), 오늘 429 응답 ([0-9]+)회$"));
    const QRegularExpressionMatch m = shown.match(line->text());
    ASSERT_TRUE(m.hasMatch()) << line->text().toStdString();
    EXPECT_DOUBLE_EQ(m.captured(2).toDouble(), CurrentEndpoints().RequestsPerSecond);
    EXPECT_GT(m.captured(1).toDouble(), 0.0);
    EXPECT_LE(m.captured(1).toDouble(), m.captured(2).toDouble());
    const std::uint64_t counted = m.captured(3).toULongLong();
    EXPECT_GE(counted, before);
    EXPECT_LE(counted, after);
}

// Choosing another account while the journal lists keywords BZ switched off that cannot be switched on
// now: the question names them, and 취소 keeps the account, its session and its journal.
TEST_F(WindowRealCentre, TheAccountChangeQuestionNamesTheKeywordsStillOffAndCancelKeepsTheAccount) {
    ASSERT_NO_FATAL_FAILURE(SignedIn());
    if (!form->ID_ComboBox.items().contains(Q(sandbox::kQuotedLoginId)))
        program->AddAccount(sandbox::kQuotedLoginId, sandbox::kQuotedPassword);
    const QString customer = SessionCredentials::instance().CustomerId();

    // What a BZ cycle leaves before its off-time ends: two keywords off, listed in the journal.
    std::vector<SwitchRow> rows;
    for (const auto& k : server->keywords(server->groupNamed("의류 메인")->id))
        if (!k.userLock && rows.size() < 2)
            rows.push_back({Q(k.id), Q(k.keyword), Q(k.groupId), Q(k.campaignId), QString::number(k.bidAmt)});
    ASSERT_EQ(rows.size(), 2u);
    OffJournal journal = form->BzJournal();
    journal.add(rows, customer, LogChannel::Bz);
    const SwitchOutcome off = SwitchKeywords(rows, QStringLiteral("OFF"), LogChannel::Bz);
    ASSERT_EQ(off.switched.size(), rows.size());
    journal.noteOff(off.editTm, LogChannel::Bz);
    // The ad centre refuses every switch for now.
    sandbox::Faults refuse;
    refuse.pathPrefix = "/api/ncc/keywords/";
    refuse.status = 503;
    server->setFaults(refuse);

    ShowPage(kAccountPage);
    const QString chosen = AccountChosen();
    ASSERT_EQ(chosen, Q(sandbox::kAdvertiserLoginId));
    const SeenBox box =
        AnswerNextBox([] { Pick("ID_ComboBox", Q(sandbox::kQuotedLoginId), false); }, QStringLiteral("취소"));
    ASSERT_TRUE(box.seen) << "no question was shown";
    const QString text = box.texts.join(u' ');
    EXPECT_TRUE(text.contains(QStringLiteral("2개가 아직 OFF"))) << text.toStdString();
    for (const SwitchRow& row : rows) EXPECT_TRUE(text.contains(row.keyword)) << text.toStdString();
    EXPECT_TRUE(box.buttons.contains(QStringLiteral("취소"))) << box.buttons.join(u'|').toStdString();

    EXPECT_EQ(AccountChosen(), chosen);
    EXPECT_EQ(SessionCredentials::instance().login_id(), Q(sandbox::kAdvertiserLoginId));
    EXPECT_EQ(SessionCredentials::instance().CustomerId(), customer);
    EXPECT_EQ(journal.keywordIds(LogChannel::Bz).size(), 2);
    for (const SwitchRow& row : rows) EXPECT_TRUE(server->keyword(row.keywordId.toStdString())->userLock);

    // Once the ad centre answers again the journal's keywords go on under the account kept.
    server->clearFaults();
    EXPECT_EQ(form->ResumeBzJournal(QString()), 0);
    for (const SwitchRow& row : rows) EXPECT_FALSE(server->keyword(row.keywordId.toStdString())->userLock);
}

// "아이디 선택" while the one-group loop runs: a box of the window says why it is refused, and the
// account stays chosen and signed in with the loop running.
TEST_F(WindowRealCentre, NoAccountWhileALoopRunsIsRefusedInABox) {
    ASSERT_NO_FATAL_FAILURE(SignedIn());
    ShowPage(kAccountPage);
    QTest::mouseClick(Widget<QPushButton>("Button16"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([] { return !form->BasicLoop.stopped(); }, 10s));
    const QString chosen = AccountChosen();
    const QString customer = SessionCredentials::instance().CustomerId();

    const SeenBox box = AnswerNextBox([] { Pick("ID_ComboBox", QStringLiteral("아이디 선택"), false); },
                                      QStringLiteral("확인"));
    ASSERT_TRUE(box.seen) << "nothing was shown";
    EXPECT_TRUE(box.texts.join(u' ').contains(QStringLiteral("입찰 실행중에는 아이디 선택을 할 수 없습니다")))
        << box.texts.join(u'|').toStdString();
    EXPECT_EQ(AccountChosen(), chosen);
    EXPECT_EQ(SessionCredentials::instance().CustomerId(), customer);
    EXPECT_FALSE(form->BasicLoop.stopped());

    QTest::mouseClick(Widget<QPushButton>("Button17"), Qt::LeftButton);
    EXPECT_TRUE(form->BasicLoop.waitStopped(60s));
}

}  // namespace
