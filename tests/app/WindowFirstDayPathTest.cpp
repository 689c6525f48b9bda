// A new user's first day in the real window on an X display (run under xvfb-run), with the real browser
// against the sandbox: what the window says in Korean (Qt's own dialogs, the close question, the browser's
// language), what each setting means, and that nothing the user did is dropped without a word.
#include "WindowBoxes.h"
#include "WindowProgram.h"
#include "app/model/KeywordCells.h"
#include "app/model/OtherOptionLimits.h"
#include "app/model/Selections.h"
#include "app/qt/DesktopAlerts.h"
#include "app/qt/HistoryDialog.h"
#include "app/qt/KoreanLanguage.h"
#include "app/qt/TableViews.h"
#include "bidding/KeywordOptions.h"
#include "bidding/UnshownHold.h"
#include "common/Alerts.h"
#include "common/Log.h"
#include "common/SessionCredentials.h"
#include "session/AccountList.h"

#include <gtest/gtest.h>

#include <QAbstractAxis>
#include <QAbstractButton>
#include <QApplication>
#include <QAreaSeries>
#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QValueAxis>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

using namespace velbrin;
using namespace std::chrono_literals;
using velbrin::testing::AnswerNextBox;
using velbrin::testing::BoxesHost;
using velbrin::testing::kBidPage;
using velbrin::testing::kCampaign;
using velbrin::testing::kGroup;
using velbrin::testing::Q;
using velbrin::testing::SeenBox;
using velbrin::testing::WaitUntil;

namespace {

constexpr int kAccountsPage = 1;
constexpr int kFavoritesPage = 4;
const std::string kUnshownKeyword = "여성의류";

class WindowFirstDay : public velbrin::testing::BoxesSuite {
  protected:
    // The one-group loop started from its button, with nothing chosen on the page.
    static void StartTheLoopWithNothingChosen() {
        ShowPage(kBidPage);
        QTest::mouseClick(Widget<QPushButton>("Button16"), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([] { return !form->BasicLoop.stopped(); }, 10s));
    }
    // Signed in, with the group chosen on the one-group page and a short wait between cycles.
    static void SignedInWithTheGroup() {
        ASSERT_NO_FATAL_FAILURE(SignedIn());
        ShowPage(kBidPage);
        if (globla_groupName.get() != kGroup || form->NextGrid1.rowCount() == 0) {
            Pick("Campaign_ComboBox", kCampaign);
            Pick("Group_ComboBox", kGroup);
        }
        auto* grid = Widget<QTableView>("NextGrid1");
        ASSERT_NE(grid, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return grid->model()->rowCount() > 0; }, 20s));
        auto* wait = Widget<QLineEdit>("BasciWaitTimeEdit");
        ASSERT_NE(wait, nullptr);
        wait->selectAll();
        QTest::keyClicks(wait, QStringLiteral("3"));
    }
    // Types `text` into a cell of the table view, as the user edits it.
    static void TypeInto(QTableView* view, int column, int row, const QString& text) {
        const QModelIndex cell = view->model()->index(row, column);
        view->scrollTo(cell);
        view->setFocus();
        view->setCurrentIndex(cell);
        QTest::keyClick(view, Qt::Key_F2);  // the table's edit key
        QLineEdit* editor = nullptr;
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (QLineEdit* e : view->viewport()->findChildren<QLineEdit*>())
                    if (e->isVisible()) editor = e;
                return editor != nullptr;
            },
            5s));
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_TRUE(WaitUntil([&] { return cell.data(Qt::EditRole).toString() == text; }, 5s))
            << "typed " << text.toStdString() << ", the cell shows " << cell.data().toString().toStdString();
    }
    // The program started again on its data folder (as after the user closed it), asking its questions in
    // the window's boxes.
    static void StartAgainWithBoxes() {
        form->setHost(nullptr);
        StartAgain();
        delete host;
        host = new BoxesHost(window);
        form->setHost(host);
    }
    // The group's keyword "여성의류" with twenty rivals far above it, so its own ad stays out of the preview
    // while the ladder raises it, from a bid of 450; every keyword of the group bid for rank 1 by the
    // group's option file. The keyword's id.
    static std::string KeywordUnshownInTheGroup() {
        const sandbox::GroupInfo g = server->groupNamed(kGroup.toStdString()).value_or(sandbox::GroupInfo{});
        const auto words = server->keywordsByText(g.id);
        server->setCompetitorBids(kUnshownKeyword, "naver.search.pc.pl", "", std::vector<int>(20, 60000));
        const std::string id = words.at(kUnshownKeyword).id;
        EXPECT_TRUE(server->setKeywordBid(id, 450));
        KeywordGrid options;
        for (const auto& [text, word] : words)
            velbrin::testing::AddKeywordOption(options, g.id, word.id, Q(text), 1);
        SaveKeywordOptions(form->DataFolder(), options, Q(sandbox::kAdvertiserLoginId), Q(g.id));
        form->NoteOptionsInForce();  // the table on screen holds nothing typed
        return id;
    }
    // The bids sent for the keyword, in order, while the one-group loop (started from its button) ran the
    // next `cycles` cycles, and the pass it began before its stop took effect.
    static std::vector<int> BidsSentOverCycles(const std::string& id, int cycles) {
        // Counted from the loop's start line: the end of a pass before it may still be on its way to the log.
        const auto cyclesDone = [] {
            const QStringList lines = log->texts(0);
            const qsizetype start = lines.lastIndexOf(QStringLiteral("베이직 입찰 시작"));
            if (start < 0) return 0;
            return static_cast<int>(std::count(lines.cbegin() + start, lines.cend(),
                                               QStringLiteral(">>>>>>>>>>>>>>>>>> 베이직 데이터 완료 ")));
        };
        server->clearRequests();
        QTest::mouseClick(Widget<QPushButton>("Button16"), Qt::LeftButton);
        EXPECT_TRUE(WaitUntil([&] { return cyclesDone() >= cycles; }, 120s));
        StopTheLoop();
        std::vector<int> bids;
        for (const auto& r : server->requests()) {
            if (r.method != "PUT" || r.path != "/api/ncc/keywords" || r.body.find(id) == std::string::npos)
                continue;
            // The keyword's own bid, beside its group's in the same body.
            const QJsonDocument body = QJsonDocument::fromJson(QByteArray::fromStdString(r.body));
            const QJsonObject keyword = body.isArray() ? body.array().at(0).toObject() : body.object();
            bids.push_back(keyword.value(QStringLiteral("bidAmt")).toVariant().toInt());  // sent as text
        }
        return bids;
    }
    // The row of the keyword in a table view.
    static QModelIndex CellOf(QTableView* view, const std::string& id, int column) {
        for (int row = 0; row < view->model()->rowCount(); ++row)
            if (view->model()->index(row, KeywordGrid::KeywordId).data(Qt::EditRole).toString() == Q(id))
                return view->model()->index(row, column);
        return {};
    }
    static KeywordCellDelegate* CellsOf(QTableView* view, int column) {
        return dynamic_cast<KeywordCellDelegate*>(view->itemDelegateForColumn(column));
    }
    static void StopTheLoop() {
        QTest::mouseClick(Widget<QPushButton>("Button17"), Qt::LeftButton);
        EXPECT_TRUE(form->BasicLoop.waitStopped(std::chrono::seconds(60)));
        // The start button comes back once the view has the loop's last change.
        EXPECT_TRUE(WaitUntil([] { return Widget<QPushButton>("Button16")->isEnabled(); }, 10s));
    }
};

// ---- Korean everywhere ----

TEST_F(WindowFirstDay, TheCloseQuestionNamesTheRunningLoopsAndAnswersInKorean) {
    ASSERT_NO_FATAL_FAILURE(StartTheLoopWithNothingChosen());
    const SeenBox box = AnswerNextBox([] { window->close(); }, QStringLiteral("취소"));
    ASSERT_TRUE(box.seen);
    const QString text = box.texts.join(QLatin1Char('\n'));
    EXPECT_TRUE(text.startsWith(QStringLiteral("프로그램 종료"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("실행중: 한그룹입찰"))) << text.toStdString();
    EXPECT_TRUE(box.buttons.contains(QStringLiteral("예"))) << box.buttons.join(u',').toStdString();
    EXPECT_TRUE(box.buttons.contains(QStringLiteral("취소"))) << box.buttons.join(u',').toStdString();
    // Cancel keeps the program and its loop running.
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(form->BasicLoop.stopped());
    StopTheLoop();
}

TEST_F(WindowFirstDay, TheCsvSaveDialogSpeaksKorean) {
    HistoryChoice choice;
    choice.keyword = QStringLiteral("여성의류");
    choice.keywordId = QStringLiteral("nkw-1");
    choice.databasePath = form->HistoryFilePath();
    HistoryDialog history(choice, window);
    history.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&history));
    auto* save = history.findChild<QPushButton*>(QStringLiteral("HistoryCsvKeyword"));
    ASSERT_NE(save, nullptr);
    // The dialog opens in the working folder: one holding a folder, whose type the detail view shows.
    const QString working = QDir::currentPath();
    QTemporaryDir place;
    ASSERT_TRUE(QDir(place.path()).mkpath(QStringLiteral("내보내기")));
    QDir::setCurrent(place.path());
    const auto detailsShown = [](QWidget* box) {
        auto* details = box->findChild<QAbstractButton*>(QStringLiteral("detailModeButton"));
        if (!details) return true;
        if (!details->isChecked()) QTest::mouseClick(details, Qt::LeftButton);
        for (QAbstractItemView* view : box->findChildren<QAbstractItemView*>())
            if (view->isVisible() && view->model() && view->model()->rowCount(view->rootIndex()) > 0 &&
                !view->model()->index(0, 2, view->rootIndex()).data().toString().isEmpty())
                return true;
        return false;
    };
    const SeenBox dialog =
        AnswerNextBox([save] { QTest::mouseClick(save, Qt::LeftButton); }, QString(), detailsShown);
    QDir::setCurrent(working);
    ASSERT_TRUE(dialog.seen);
    const QString all = (dialog.texts + dialog.buttons).join(u'|');
    for (const char* english : {"Save", "Cancel", "Look in:", "File name:", "Files of type:"})
        EXPECT_FALSE(all.contains(QString::fromLatin1(english))) << english << " in " << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("저장"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("취소"))) << all.toStdString();
    const QString items = dialog.items.join(u'|');
    EXPECT_TRUE(dialog.items.contains(QStringLiteral("내보내기"))) << items.toStdString();
    EXPECT_TRUE(dialog.items.contains(QStringLiteral("폴더"))) << items.toStdString();
    EXPECT_FALSE(dialog.items.contains(QStringLiteral("Folder"))) << items.toStdString();
}

TEST_F(WindowFirstDay, TheBrowserSpeaksKorean) {
    QString language;
    bool answered = false;
    browser->ExecuteJavaScript(QStringLiteral("navigator.language"), {}, 0, [&](const QVariant& value) {
        language = value.toString();
        answered = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return answered; }, 20s));
    EXPECT_EQ(language, QStringLiteral("ko-KR"));
    EXPECT_TRUE(browser->view()->page()->profile()->httpAcceptLanguage().startsWith(QStringLiteral("ko")));
}

// ---- honest states ----

TEST_F(WindowFirstDay, TheLoopLineSaysNothingIsBidWithoutAnAccountOrGroup) {
    ASSERT_TRUE(SessionCredentials::instance().CustomerId().isEmpty()) << "this case needs no sign-in";
    ASSERT_NO_FATAL_FAILURE(StartTheLoopWithNothingChosen());
    auto* line = Widget<QLabel>("BasicLoopState");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(WaitUntil(
        [line] { return line->text() == QStringLiteral("상태: 입찰 안 함 - 계정/그룹 선택 없음"); }, 20s))
        << line->text().toStdString();
    StopTheLoop();
}

// ---- every setting explained ----

TEST_F(WindowFirstDay, TheEstimatorChoiceExplainsBothChoices) {
    ShowPage(kBidPage);
    auto* estimator = Widget<QComboBox>("EstimatorComboBox");
    ASSERT_NE(estimator, nullptr);
    const QString tip = estimator->toolTip();
    EXPECT_TRUE(tip.contains(QStringLiteral("단계 사다리")) && tip.contains(QStringLiteral("학습")))
        << tip.toStdString();
}

// The texts of the labels beside a box, in its row.
QStringList LabelsBeside(QWidget* box) {
    QStringList texts;
    if (!box || !box->parentWidget()) return texts;
    for (QLabel* label : box->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        texts << label->text();
    return texts;
}

TEST_F(WindowFirstDay, TheBzPanelShowsUnitsItsRuleItsStateAndWhyItRefusesToStart) {
    ShowPage(kFavoritesPage);
    auto* use = Widget<QCheckBox>("CheckBox1");
    ASSERT_NE(use, nullptr);
    if (!use->isChecked()) use->click();
    const std::pair<const char*, const char*> units[] = {
        {"BZTimeStart", "시부터"}, {"BZTimeEnd", "시 전까지"},    {"BzTime", "분"},
        {"BZMaxWaitCnt", "회"},    {"BzRankCheckWaitTime", "초"}, {"BeforeBizMoneyText", "원"},
    };
    for (auto [name, unit] : units) {
        auto* box = Widget<QLineEdit>(name);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible()) << name;
        EXPECT_TRUE(LabelsBeside(box).contains(QString::fromUtf8(unit)))
            << name << ": " << LabelsBeside(box).join(u',').toStdString();
        EXPECT_FALSE(box->toolTip().isEmpty()) << name;
    }
    const QString rule = Widget<QWidget>("Box_BZ")->toolTip();
    EXPECT_TRUE(rule.contains(QStringLiteral("이전 비즈금액")) && rule.contains(QStringLiteral("OFF")))
        << rule.toStdString();

    auto* state = Widget<QLabel>("BzState");
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->isVisible());
    EXPECT_EQ(state->text(), QStringLiteral("BZ 상태: 꺼짐"));

    // "BZ 실행" while the favorites loop is stopped: refused, and the window says why.
    ASSERT_TRUE(form->LabelLoop.stopped());
    auto* on = Widget<QRadioButton>("BZExe");
    const SeenBox box = AnswerNextBox([on] { on->click(); }, QStringLiteral("확인"));
    ASSERT_TRUE(box.seen) << "BZ refused to start without a word";
    EXPECT_TRUE(box.texts.join(u' ').contains(QStringLiteral("즐겨찾기 입찰이 실행중이 아닙니다")))
        << box.texts.join(u' ').toStdString();
    EXPECT_TRUE(Widget<QRadioButton>("BZNotExe")->isChecked());

    // Armed, the line tells when BZ looks at the balance next.
    form->BZExe.setChecked(true);
    form->BzExeTimer.setInterval(10 * 60000);
    form->BzExeTimer.start();
    const QString prefix = QStringLiteral("BZ 상태: 켜짐 - 다음 확인 ");
    const auto inTenMinutes = [] {
        return QDateTime::currentDateTime().addSecs(600).toString(QStringLiteral("HH:mm"));
    };
    const QString early = inTenMinutes();
    ASSERT_TRUE(WaitUntil([&] { return state->text().startsWith(prefix); }, 5s))
        << state->text().toStdString();
    const QString late = inTenMinutes();  // the line may have been written as the minute turned
    EXPECT_TRUE(state->text().startsWith(prefix + early) || state->text().startsWith(prefix + late))
        << state->text().toStdString() << " (" << early.toStdString() << ")";
    form->BzExeTimer.stop();
    form->BZNotExe.setChecked(true);
    EXPECT_TRUE(WaitUntil([&] { return state->text() == QStringLiteral("BZ 상태: 꺼짐"); }, 5s));
}

TEST_F(WindowFirstDay, TheLogViewKeepsFollowingWhenTheBzPanelOpensUnlessTheUserScrolledUp) {
    ShowPage(kFavoritesPage);
    auto* use = Widget<QCheckBox>("CheckBox1");
    auto* view = Widget<QPlainTextEdit>("log3");
    ASSERT_NE(view, nullptr);
    QScrollBar* bar = view->verticalScrollBar();
    for (int i = 0; i < 200; ++i) logw(QStringLiteral("첫날 줄 %1").arg(i), LogChannel::Favorites);
    ASSERT_TRUE(WaitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 5s));

    // The user opens the BZ settings above the log, looks at another page while lines come, and back.
    use->click();
    QTest::qWait(300);
    EXPECT_EQ(bar->value(), bar->maximum()) << "the newest lines went out of sight when the log got lower";
    ShowPage(kBidPage);
    for (int i = 0; i < 50; ++i)
        logw(QStringLiteral("다른 페이지 보는 동안 %1").arg(i), LogChannel::Favorites);
    QTest::qWait(300);
    ShowPage(kFavoritesPage);
    EXPECT_TRUE(WaitUntil(
        [&] { return view->toPlainText().endsWith(QStringLiteral("다른 페이지 보는 동안 49")); }, 5s));
    QTest::qWait(300);
    EXPECT_EQ(bar->value(), bar->maximum()) << "the log stopped following its new lines";
    for (int i = 0; i < 20; ++i) logw(QStringLiteral("돌아온 후 %1").arg(i), LogChannel::Favorites);
    QTest::qWait(300);
    EXPECT_EQ(bar->value(), bar->maximum()) << "the log stopped following its new lines";

    // Scrolled up by the user to read: new lines do not pull the view away.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);  // as Ctrl+Home or a drag to the top does
    ASSERT_LT(bar->value(), bar->maximum());
    const int reading = bar->value();
    for (int i = 0; i < 20; ++i) logw(QStringLiteral("읽는 중 줄 %1").arg(i), LogChannel::Favorites);
    QTest::qWait(300);
    EXPECT_EQ(bar->value(), reading);
    bar->setValue(bar->maximum());
    use->click();
}

// ---- ticks and unsaved settings ----

TEST_F(WindowFirstDay, TheTickColumnSaysItLeavesAKeywordOutAndAClickWhileTheLoopRunsSaysWhyItWaits) {
    ASSERT_NO_FATAL_FAILURE(SignedInWithTheGroup());
    auto* grid = Widget<QTableView>("NextGrid1");
    EXPECT_EQ(grid->model()->headerData(KeywordGrid::Selected, Qt::Horizontal).toString(),
              QStringLiteral("입찰 제외"));
    EXPECT_TRUE(grid->model()
                    ->headerData(KeywordGrid::Selected, Qt::Horizontal, Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("입찰하지 않습니다")));

    // Saved first, so starting the loop asks nothing.
    QTest::mouseClick(Widget<QPushButton>("Button15"), Qt::LeftButton);
    QTest::mouseClick(Widget<QPushButton>("Button16"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([] { return !form->BasicLoop.stopped(); }, 10s));
    const QModelIndex tick = grid->model()->index(0, KeywordGrid::Selected);
    const SeenBox box = AnswerNextBox(
        [&] { QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(tick).center()); },
        QStringLiteral("확인"));
    ASSERT_TRUE(box.seen) << "a tick clicked while the loop runs says nothing";
    EXPECT_TRUE(box.texts.join(u' ').contains(QStringLiteral("환경설정 저장")))
        << box.texts.join(u' ').toStdString();
    EXPECT_TRUE(box.buttons.contains(QStringLiteral("확인")));
    EXPECT_TRUE(log->texts(0).contains(kTickWhileRunning));
    StopTheLoop();
    QTest::mouseClick(Widget<QPushButton>("Button15"), Qt::LeftButton);  // the next case starts clean
}

TEST_F(WindowFirstDay, StartingTheLoopWithUnsavedSettingsAsksAndKeepsThemOnYes) {
    ASSERT_NO_FATAL_FAILURE(SignedInWithTheGroup());
    ASSERT_TRUE(form->BasicLoop.stopped());
    QTest::mouseClick(Widget<QPushButton>("Button15"), Qt::LeftButton);
    auto* grid = Widget<QTableView>("NextGrid1");
    const QString before = form->NextGrid1.cell(KeywordGrid::TargetRank, 0);
    const QString typed = before == QLatin1String("7") ? QStringLiteral("6") : QStringLiteral("7");
    ASSERT_NO_FATAL_FAILURE(TypeInto(grid, KeywordGrid::TargetRank, 0, typed));
    ASSERT_EQ(form->NextGrid1.cell(KeywordGrid::TargetRank, 0), typed);

    // Cancel: nothing starts, the edit stays on screen.
    SeenBox box = AnswerNextBox([] { QTest::mouseClick(Widget<QPushButton>("Button16"), Qt::LeftButton); },
                                QStringLiteral("취소"));
    ASSERT_TRUE(box.seen) << "the loop started over unsaved settings without a word";
    EXPECT_TRUE(box.buttons.contains(QStringLiteral("예")));
    EXPECT_TRUE(box.buttons.contains(QStringLiteral("아니오")));
    EXPECT_TRUE(box.buttons.contains(QStringLiteral("취소")));
    QTest::qWait(500);
    EXPECT_TRUE(form->BasicLoop.stopped());
    EXPECT_EQ(form->NextGrid1.cell(KeywordGrid::TargetRank, 0), typed);

    // Yes: saved, then started; the loop's reload brings the typed value back from the file.
    const QString cycleDone = QStringLiteral(">>>>>>>>>>>>>>>>>> 베이직 데이터 완료 ");
    const int cycles = log->count(0, cycleDone);
    box = AnswerNextBox([] { QTest::mouseClick(Widget<QPushButton>("Button16"), Qt::LeftButton); },
                        QStringLiteral("예"));
    ASSERT_TRUE(box.seen);
    ASSERT_TRUE(WaitUntil([&] { return log->count(0, cycleDone) > cycles; }, 60s));
    EXPECT_EQ(form->NextGrid1.cell(KeywordGrid::TargetRank, 0), typed);
    EXPECT_TRUE(log->texts(0).contains(QStringLiteral("환경설정 저장 후 입찰 시작")));
    StopTheLoop();
}

// ---- keywords unshown while their bid rises ----

TEST_F(WindowFirstDay, AKeywordUnshownWhileItsBidRisesIsMarkedAndAlerted) {
    ASSERT_NO_FATAL_FAILURE(SignedInWithTheGroup());
    ASSERT_TRUE(form->BasicLoop.stopped());
    const std::string id = KeywordUnshownInTheGroup();

    QTest::mouseClick(Widget<QPushButton>("Button16"), Qt::LeftButton);
    const UnshownWatch& watch = form->Unshown();
    ASSERT_TRUE(WaitUntil([&] { return watch.marked(Q(id)).has_value(); }, 180s))
        << "never marked; rank " << server->ownRank(id, "naver.search.pc.pl") << ", bid "
        << server->keywordBid(id).value_or(-1) << ", loop "
        << (form->BasicLoop.stopped() ? "stopped" : "running") << ", questions "
        << host->questions.join(u'|').toStdString() << ", messages "
        << host->messages.join(u'|').toStdString() << "\n"
        << log->texts(0).mid(std::max<qsizetype>(0, log->texts(0).size() - 30)).join(u'\n').toStdString();
    const UnshownWatch::Streak streak = *watch.marked(Q(id));
    EXPECT_GE(streak.checks, kDefaultUnshownChecks);
    EXPECT_GT(streak.lastBid, streak.firstBid);

    // The table's rank cell says so, with the bid reached.
    auto* grid = Widget<QTableView>("NextGrid1");
    auto* cells = dynamic_cast<KeywordCellDelegate*>(grid->itemDelegateForColumn(KeywordGrid::CurrentRank));
    ASSERT_NE(cells, nullptr);
    QString shown;
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (int row = 0; row < grid->model()->rowCount(); ++row)
                if (grid->model()->index(row, KeywordGrid::KeywordId).data(Qt::EditRole).toString() == Q(id))
                    shown = cells->shown(grid->model()->index(row, KeywordGrid::CurrentRank));
            return shown.startsWith(QStringLiteral("미노출 ")) &&
                   shown.contains(QStringLiteral("회 (입찰가 "));
        },
        30s))
        << shown.toStdString();
    // And the alert went out (tray, notifications, webhook all take it from here).
    const auto last = AlertSource::instance().last();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->kind, AlertKind::UnshownRising);
    EXPECT_TRUE(last->text.contains(Q(kUnshownKeyword))) << last->text.toStdString();
    EXPECT_TRUE(WaitUntil(
        [] {
            return window->desktopAlerts()->toolTip().contains(QStringLiteral("미노출 키워드 입찰가 상승"));
        },
        10s))
        << window->desktopAlerts()->toolTip().toStdString();
    StopTheLoop();
    server->setCompetitorBids(kUnshownKeyword, "naver.search.pc.pl", "", {});
}

// One keyword under two option files of the account (its group's and a favorites label's): each table
// marks the limits that differ in the other file and names it.
TEST_F(WindowFirstDay, LimitsThatDifferInAnotherOptionFileAreMarkedAndNamed) {
    ASSERT_NO_FATAL_FAILURE(SignedInWithTheGroup());
    ASSERT_TRUE(form->BasicLoop.stopped());
    const sandbox::GroupInfo g = server->groupNamed(kGroup.toStdString()).value_or(sandbox::GroupInfo{});
    const auto words = server->keywordsByText(g.id);
    const sandbox::KeywordInfo& word = words.at(kUnshownKeyword);
    const auto labels = server->labels();
    ASSERT_FALSE(labels.empty());
    ASSERT_EQ(word.labelId, labels[0].id);
    // Label A's option file bids the keyword up to 2620.
    KeywordGrid labelOptions;
    const int labelRow =
        velbrin::testing::AddKeywordOption(labelOptions, g.id, word.id, Q(kUnshownKeyword), 1);
    labelOptions.setCell(KeywordGrid::MaxBid, labelRow, QStringLiteral("2620"));
    SaveKeywordOptions(form->DataFolder(), labelOptions, Q(sandbox::kAdvertiserLoginId), Q(labels[0].id));
    ShowPage(kFavoritesPage);
    QTest::mouseClick(Widget<QPushButton>("Button34"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([] { return form->NextGrid100.rowCount() > 0; }, 30s));

    // On the one-group page the user sets its maximum to 350 and saves.
    ShowPage(kBidPage);
    auto* grid = Widget<QTableView>("NextGrid1");
    const QModelIndex max = CellOf(grid, word.id, KeywordGrid::MaxBid);
    ASSERT_TRUE(max.isValid());
    ASSERT_NO_FATAL_FAILURE(TypeInto(grid, KeywordGrid::MaxBid, max.row(), QStringLiteral("350")));
    ASSERT_NO_FATAL_FAILURE(TypeInto(grid, KeywordGrid::MinBid, max.row(), QStringLiteral("80")));
    QTest::mouseClick(Widget<QPushButton>("Button15"), Qt::LeftButton);

    KeywordCellDelegate* cells = CellsOf(grid, KeywordGrid::MaxBid);
    ASSERT_NE(cells, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return cells->shown(max) == QStringLiteral("350 ※"); }, 10s))
        << cells->shown(max).toStdString();
    EXPECT_EQ(cells->shown(max.siblingAtColumn(KeywordGrid::MinBid)), QStringLiteral("80 ※"));
    // Its tooltip, as the pointer resting on the cell shows it.
    const QString tip =
        QStringLiteral("다른 옵션 파일 즐겨찾기 [%1]: 최대 2620 / 최소 70").arg(Q(labels[0].name));
    grid->scrollTo(max);
    const QPoint at = grid->visualRect(max).center();
    QHelpEvent rest(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &rest);
    EXPECT_TRUE(WaitUntil([] { return QToolTip::isVisible(); }, 5s));
    EXPECT_EQ(QToolTip::text(), tip);
    QToolTip::hideText();
    // A keyword with no other limits elsewhere has no mark.
    for (const auto& [text, other] : words)
        if (text != kUnshownKeyword) {
            const QModelIndex otherMax = CellOf(grid, other.id, KeywordGrid::MaxBid);
            ASSERT_TRUE(otherMax.isValid());
            EXPECT_FALSE(cells->shown(otherMax).endsWith(kLimitsElsewhereMark)) << text;
            EXPECT_TRUE(cells->toolTip(otherMax).isEmpty()) << text;
        }

    // The favorites table names the group's file and its limits.
    auto* favorites = Widget<QTableView>("NextGrid100");
    const QModelIndex favoriteMax = CellOf(favorites, word.id, KeywordGrid::MaxBid);
    ASSERT_TRUE(favoriteMax.isValid());
    KeywordCellDelegate* favoriteCells = CellsOf(favorites, KeywordGrid::MaxBid);
    EXPECT_TRUE(WaitUntil([&] { return favoriteCells->shown(favoriteMax) == QStringLiteral("2620 ※"); }, 5s))
        << favoriteCells->shown(favoriteMax).toStdString();
    // The option files are looked at again within a second of the save.
    const QString groupTip = QStringLiteral("다른 옵션 파일 그룹 [%1]: 최대 350 / 최소 80").arg(kGroup);
    EXPECT_TRUE(WaitUntil([&] { return favoriteCells->toolTip(favoriteMax) == groupTip; }, 5s))
        << favoriteCells->toolTip(favoriteMax).toStdString();
}

// With [Bidding] HoldUnshownAfter the raises of a keyword whose ad stays unshown stop after that many;
// without it the ladder raises at every cycle.
TEST_F(WindowFirstDay, AnUnshownKeywordsBidIsHeldAfterTheRaisesTheSettingAllows) {
    ASSERT_NO_FATAL_FAILURE(SignedInWithTheGroup());
    ASSERT_TRUE(form->BasicLoop.stopped());
    std::string id = KeywordUnshownInTheGroup();
    const std::vector<int> climbing = BidsSentOverCycles(id, 4);
    std::vector<int> held;
    // What the loop said of the keyword, for a failure.
    const auto told = [&] {
        QStringList said;
        for (const QString& text : log->texts(0))
            if (text.contains(Q(kUnshownKeyword)) || text.contains(QStringLiteral("데이터 완료")) ||
                text.contains(QStringLiteral("입찰 시작")))
                said << text;
        QString bids;
        for (int bid : climbing) bids += QString::number(bid) + u' ';
        bids += u'/';
        for (int bid : held) bids += u' ' + QString::number(bid);
        return QString(bids + u'\n' + said.mid(std::max<qsizetype>(0, said.size() - 60)).join(u'\n'))
            .toStdString();
    };
    ASSERT_GE(climbing.size(), 4u) << told();
    for (size_t i = 1; i < climbing.size(); ++i)
        EXPECT_GT(climbing[i], climbing[i - 1]) << "cycle " << i + 1 << " without the setting\n" << told();

    // The user sets the hold after two raises and starts the program again.
    const QString ini = QDir(form->DataFolder()).filePath(QStringLiteral("Velbrin5.ini"));
    QSettings(ini, QSettings::IniFormat).setValue(QStringLiteral("Bidding/HoldUnshownAfter"), 2);
    ASSERT_NO_FATAL_FAILURE(StartAgainWithBoxes());
    ASSERT_NO_FATAL_FAILURE(SignedInWithTheGroup());
    id = KeywordUnshownInTheGroup();
    held = BidsSentOverCycles(id, 4);
    // Two raises, then none: the bid stays at the second.
    ASSERT_EQ(held.size(), 2u) << told();
    EXPECT_GT(held[1], held[0]) << told();
    EXPECT_EQ(held[0], climbing[0]);
    EXPECT_EQ(held[1], climbing[1]);
    EXPECT_EQ(server->keywordBid(id), held[1]);
    const QString line =
        QStringLiteral("키워드[%1] 미노출 - 입찰가 보류 [%2]").arg(Q(kUnshownKeyword)).arg(held[1]);
    const QStringList lines = log->texts(0);
    // The third and fourth cycles (and a pass begun before the stop took effect).
    EXPECT_GE(std::count_if(lines.cbegin(), lines.cend(),
                            [&](const QString& text) { return text.startsWith(line); }),
              2)
        << lines.mid(std::max<qsizetype>(0, lines.size() - 40)).join(u'\n').toStdString();

    // The rank cell says the bid is held.
    auto* grid = Widget<QTableView>("NextGrid1");
    const QModelIndex rank = CellOf(grid, id, KeywordGrid::CurrentRank);
    ASSERT_TRUE(rank.isValid());
    EXPECT_TRUE(WaitUntil(
        [&] { return CellsOf(grid, KeywordGrid::CurrentRank)->shown(rank).endsWith(kUnshownHeldMark); }, 10s))
        << CellsOf(grid, KeywordGrid::CurrentRank)->shown(rank).toStdString();
    EXPECT_TRUE(CellsOf(grid, KeywordGrid::CurrentRank)->shown(rank).startsWith(QStringLiteral("미노출")));
    // Saved as a picture when VELBRIN_VIEW_SHOTS names a folder (with the limits the case before left in
    // the label's option file, marked).
    const QString shots = qEnvironmentVariable("VELBRIN_VIEW_SHOTS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        grid->resizeColumnToContents(KeywordGrid::CurrentRank);  // the whole mark in sight
        grid->scrollTo(rank);
        QApplication::processEvents();
        EXPECT_TRUE(
            window->grab().save(QDir(shots).filePath(QStringLiteral("first-day-held-and-limits.png"))));
    }

    // Shown again, the count ends: the next cycle's bid is the ladder's again, and the mark goes.
    server->setCompetitorBids(kUnshownKeyword, "naver.search.pc.pl", "", {});
    BidsSentOverCycles(id, 1);
    EXPECT_EQ(UnshownHold::instance().raises(Q(id), QStringLiteral("PC")), 0);
    EXPECT_FALSE(UnshownHold::instance().held(Q(id)));

    QSettings(ini, QSettings::IniFormat).remove(QStringLiteral("Bidding/HoldUnshownAfter"));
    form->ApplyHoldSetting();
}

// The question before a start with unsaved settings comes before the group loop's and the favorites
// loop's starts too.
TEST_F(WindowFirstDay, StartingTheGroupOrFavoritesLoopWithUnsavedSettingsAsksToo) {
    ASSERT_NO_FATAL_FAILURE(SignedInWithTheGroup());
    QTest::mouseClick(Widget<QPushButton>("Button15"), Qt::LeftButton);  // saved: nothing typed yet
    auto* grid = Widget<QTableView>("NextGrid1");
    const QString before = form->NextGrid1.cell(KeywordGrid::TargetRank, 0);
    const QString typed = before == QLatin1String("7") ? QStringLiteral("6") : QStringLiteral("7");
    ASSERT_NO_FATAL_FAILURE(TypeInto(grid, KeywordGrid::TargetRank, 0, typed));

    // The group loop bids the group from its option file: cancelled, it does not start.
    ShowPage(3);
    SeenBox box = AnswerNextBox([] { QTest::mouseClick(Widget<QPushButton>("Button32"), Qt::LeftButton); },
                                QStringLiteral("취소"));
    ASSERT_TRUE(box.seen) << "the group loop started over unsaved settings without a word";
    for (const char* button : {"예", "아니오", "취소"})
        EXPECT_TRUE(box.buttons.contains(QString::fromUtf8(button))) << button;
    QTest::qWait(500);
    EXPECT_TRUE(form->GroupLoop.stopped());
    EXPECT_EQ(form->NextGrid1.cell(KeywordGrid::TargetRank, 0), typed);
    ShowPage(kBidPage);
    ASSERT_NO_FATAL_FAILURE(
        TypeInto(grid, KeywordGrid::TargetRank, 0, before.isEmpty() ? QStringLiteral("1") : before));
    QTest::mouseClick(Widget<QPushButton>("Button15"), Qt::LeftButton);

    // The favorites loop reloads the labels' option files: yes saves the typed target first.
    ShowPage(kFavoritesPage);
    QTest::mouseClick(Widget<QPushButton>("Button34"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([] { return form->NextGrid100.rowCount() > 0; }, 30s));
    auto* favorites = Widget<QTableView>("NextGrid100");
    const QString favoriteBefore = form->NextGrid100.cell(KeywordGrid::TargetRank, 0);
    const QString favoriteTyped =
        favoriteBefore == QLatin1String("5") ? QStringLiteral("4") : QStringLiteral("5");
    ASSERT_NO_FATAL_FAILURE(TypeInto(favorites, KeywordGrid::TargetRank, 0, favoriteTyped));
    auto* pause = Widget<QLineEdit>("LabelWaitTimeEdit");  // a stop takes effect after the loop's pause
    pause->selectAll();
    QTest::keyClicks(pause, QStringLiteral("3"));
    const int saved = log->count(LogChannel::Favorites, QStringLiteral("환경설정 저장 후 입찰 시작"));
    box = AnswerNextBox([] { QTest::mouseClick(Widget<QPushButton>("Button36"), Qt::LeftButton); },
                        QStringLiteral("예"));
    ASSERT_TRUE(box.seen) << "the favorites loop started over unsaved settings without a word";
    EXPECT_EQ(log->count(LogChannel::Favorites, QStringLiteral("환경설정 저장 후 입찰 시작")), saved + 1);
    EXPECT_TRUE(WaitUntil([] { return !form->LabelLoop.stopped(); }, 10s));
    // The label's option file holds what was typed, and the table keeps it through the loop's reload.
    KeywordGrid check;
    check.addRow(form->NextGrid100.rows().at(0));
    check.setCell(KeywordGrid::TargetRank, 0, QString());
    const auto labels = server->labels();
    ASSERT_TRUE(LoadKeywordOptions(form->DataFolder(), Q(sandbox::kAdvertiserLoginId), Q(labels.at(0).id),
                                   check, LogChannel::Favorites));
    EXPECT_EQ(check.cell(KeywordGrid::TargetRank, 0), favoriteTyped);
    ASSERT_TRUE(WaitUntil([] { return Widget<QPushButton>("Button38")->isEnabled(); }, 30s));
    QTest::mouseClick(Widget<QPushButton>("Button38"), Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([] { return form->LabelLoop.stopped(); }, 60s));
    EXPECT_EQ(form->NextGrid100.cell(KeywordGrid::TargetRank, 0), favoriteTyped);
}

// ---- the history chart ----

// A whole multiple of 1, 2, 2.5 or 5 times a power of ten.
bool IsRound(double step) {
    if (step <= 0) return false;
    const double scale = std::pow(10.0, std::floor(std::log10(step)));
    const double mantissa = step / scale;
    for (double nice : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (std::abs(mantissa - nice) < 1e-6) return true;
    return false;
}

TEST_F(WindowFirstDay, TheHistoryChartsBidAxisStepsOnRoundAmountsAndItsLegendListsOnlyWhatItDraws) {
    ASSERT_NO_FATAL_FAILURE(SignedInWithTheGroup());
    // One cycle of the loop, so the keywords have a history.
    QTest::mouseClick(Widget<QPushButton>("Button15"), Qt::LeftButton);
    const QString cycleDone = QStringLiteral(">>>>>>>>>>>>>>>>>> 베이직 데이터 완료 ");
    const int cycles = log->count(0, cycleDone);
    QTest::mouseClick(Widget<QPushButton>("Button16"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return log->count(0, cycleDone) > cycles; }, 60s));
    StopTheLoop();
    form->FlushHistory();

    auto* grid = Widget<QTableView>("NextGrid1");
    const QModelIndex keyword = grid->model()->index(0, KeywordGrid::Keyword);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(keyword).center());
    QTest::mouseClick(Widget<QPushButton>("HistoryButton"), Qt::LeftButton);
    HistoryDialog* dialog = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            dialog = window->findChild<HistoryDialog*>();
            return dialog && dialog->isVisible();
        },
        10s));
    QTest::qWait(300);
    QValueAxis* bids = nullptr;
    for (QAbstractAxis* axis : dialog->chart()->axes(Qt::Vertical))
        if (axis->titleText() == HistoryDialog::BidName) bids = qobject_cast<QValueAxis*>(axis);
    ASSERT_NE(bids, nullptr);
    ASSERT_GT(bids->tickCount(), 1);
    const double step = (bids->max() - bids->min()) / (bids->tickCount() - 1);
    EXPECT_TRUE(IsRound(step)) << "bid ticks every " << step << " from " << bids->min();
    EXPECT_NEAR(std::fmod(bids->min(), step), 0.0, 1e-6) << bids->min();

    for (QAbstractSeries* series : dialog->chart()->series()) {
        const auto* line = qobject_cast<QLineSeries*>(series);
        const auto* area = qobject_cast<QAreaSeries*>(series);
        const int points = line ? line->count() : area ? area->upperSeries()->count() : 0;
        for (QLegendMarker* marker : dialog->chart()->legend()->markers(series)) {
            EXPECT_EQ(marker->isVisible(), points > 0) << series->name().toStdString();
            if (marker->isVisible()) {
                EXPECT_GE(marker->brush().color().alpha(), 100) << series->name().toStdString();
            }
        }
    }
    dialog->close();
}

// ---- the account page ----

TEST_F(WindowFirstDay, TheAccountTableShowsWholeIdsATickBoxAndTheKindInWordsAndAddingKeepsTheChoice) {
    ASSERT_NO_FATAL_FAILURE(SignedIn());
    ASSERT_GT(form->ID_ComboBox.selected(), 0);
    const int chosen = form->ID_ComboBox.selected();

    ShowPage(kAccountsPage);
    const QString longId = QStringLiteral("first.day.advertiser.with.a.long.account.id@example.co.kr");
    auto* id = Widget<QLineEdit>("Edit4");
    auto* password = Widget<QLineEdit>("Edit5");
    id->selectAll();
    QTest::keyClicks(id, longId);
    password->selectAll();
    QTest::keyClicks(password, QStringLiteral("pw-1"));
    if (form->loginCheckBox.checked()) Widget<QCheckBox>("loginCheckBox")->click();
    QTest::mouseClick(Widget<QPushButton>("Button12"), Qt::LeftButton);

    // The account chosen on the one-group page stays chosen.
    EXPECT_EQ(form->ID_ComboBox.selected(), chosen);
    EXPECT_EQ(Widget<QComboBox>("ID_ComboBox")->currentIndex(), chosen);

    auto* table = Widget<QTableView>("NextGrid_IDLIST");
    ASSERT_NE(table, nullptr);
    const int row = form->NextGrid_IDLIST.rowCount() - 1;
    QAbstractItemModel* model = table->model();
    ASSERT_TRUE(WaitUntil([&] { return model->rowCount() == row + 1; }, 5s));
    const QModelIndex tick = model->index(row, AccountTable::AccountChecked);
    EXPECT_EQ(model->data(tick, Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    EXPECT_FALSE(model->data(tick, Qt::DisplayRole).toString().contains(QStringLiteral("TRUE")));
    EXPECT_EQ(model->data(model->index(row, AccountTable::LoginKind)).toString(),
              QStringLiteral("광고주 계정 로그인"));
    QTest::qWait(200);
    EXPECT_GE(table->columnWidth(AccountTable::AccountId), table->fontMetrics().horizontalAdvance(longId))
        << "the id column cuts the id off";
    EXPECT_EQ(model->data(model->index(row, AccountTable::AccountId), Qt::ToolTipRole).toString(), longId);

    // Deleting the new account keeps the choice too.
    id->selectAll();
    QTest::keyClicks(id, longId);
    QTest::mouseClick(Widget<QPushButton>("Button13"), Qt::LeftButton);
    EXPECT_EQ(form->ID_ComboBox.selected(), chosen);
    EXPECT_EQ(form->NextGrid_IDLIST.rowCount(), row);
}

// ---- a copy for one account (last: it starts the program again) ----

TEST_F(WindowFirstDay, ACopyForOneAccountOpensOffsetNamesItsAccountAndSignsItInByItself) {
    StopTheLoops();
    form->setHost(nullptr);
    delete program;
    velbrin::testing::ResetProgramState();
    SetCurrentEndpoints(Endpoints::ForSandbox(Q(server->baseUrl())));
    ProgramOptions copy;
    copy.arguments = {QStringLiteral("-"), QStringLiteral("1")};
    copy.AccountInstanceIndex = 1;  // the sandbox advertiser, the list's first row
    program = new velbrin::testing::WindowProgram(dir->path(), false, copy);
    form = program->form.get();
    window = program->window.get();
    browser = program->browser.get();
    delete host;
    host = new BoxesHost(window);
    form->setHost(host);
    startAgain = true;  // the program as the user starts it, for whatever runs after
    ASSERT_TRUE(program->Show());

    const QString account = Q(sandbox::kAdvertiserLoginId);
    EXPECT_TRUE(window->windowTitle().contains(account)) << window->windowTitle().toStdString();
    ASSERT_NE(window->desktopAlerts(), nullptr);
    EXPECT_TRUE(window->desktopAlerts()->toolTip().contains(account))
        << window->desktopAlerts()->toolTip().toStdString();
    const QRect free = window->screen()->availableGeometry();
    const QPoint centred = free.center() - window->rect().center();
    EXPECT_GE(window->pos().x() - centred.x(), 40) << "the copy opens over the main window";
    EXPECT_GE(window->pos().y() - centred.y(), 40) << "the copy opens over the main window";

    // Signed in without a choice of the user.
    EXPECT_TRUE(WaitUntil([] { return !SessionCredentials::instance().CustomerId().isEmpty(); }, 120s))
        << "the copy did not sign its account in";
    EXPECT_EQ(form->ID_ComboBox.selected(), 1);
    EXPECT_TRUE(
        WaitUntil([] { return !LoginInProgress.load() && !form->DataLoading_Panel.visible(); }, 120s));
}

}  // namespace
