// Every control event and timer tick of the window reaches its handler: each row fires the event the
// way the view or the timer does and looks for the handler's effect, so a connection nobody made fails.
#include "RetrievalFormFixture.h"
#include "common/Log.h"
#include "common/SharedState.h"
#include "common/Wait.h"
#include "tests/support/WaitUntil.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QThread>
#include <functional>

namespace velbrin::testing {
namespace {

struct Wired {
    const char* source;                    // the control or timer
    std::function<void(TForm3&)> prepare;  // the state the handler acts on, before the event
    std::function<void(TForm3&)> fire;
    // True once the handler's effect shows; the fixture gives the sandbox, the log and the fakes.
    std::function<bool(class Wiring&)> reached;
};

// Each row gets a fresh fixture from gtest, so rows do not see one another's loops, requests or
// log lines.
class Wiring : public RetrievalForm {
  public:
    velbrin::testing::FakeBrowser browser;
    // Matches on a path prefix: rfind(pathPrefix, 0) == 0 holds only when the path starts with it,
    // so "/api/ncc/adgroups?x=1" counts for "/api/ncc/adgroups".
    bool requested(const std::string& method, const std::string& pathPrefix) const {
        for (const auto& r : server_->requests())
            if (r.method == method && r.path.rfind(pathPrefix, 0) == 0) return true;
        return false;
    }
    // Looks only at lines of the given log channel and matches on their start, so a row names the
    // fixed part of a line and lets its tail vary.
    bool logged(int channel, const QString& start) const {
        for (const QString& t : log_->texts(channel))
            if (t.startsWith(start)) return true;
        return false;
    }
    // The reached predicates receive the fixture, not the form; this and shell() give them the
    // form and the fake host.
    TForm3& window() { return form; }
    const velbrin::testing::FakeHost& shell() const { return host; }

  protected:
    ScopedTestClock clock;

    void SetUp() override {
        // Set before the base SetUp, so any wait during set-up and FormCreate already sleeps
        // rather than spins.
        clock.onWait = [](std::int64_t) { QThread::msleep(2); };  // a waiting loop does not spin hot
        RetrievalForm::SetUp();
        // A fatal failure in the base set-up leaves no form fit to wire; stopping here keeps the
        // rest from running on it.
        if (HasFatalFailure()) return;
        // The fake browser goes in before FormCreate; the GoBtn, Button8 and webRefrechTimer rows
        // read its loaded list, and ChromeInitTimer counts its create calls.
        form.setBrowser(&browser);
        form.FormCreate();
        loadAccount();
        // Cleared after loadAccount, or set-up's own traffic would satisfy a row before its event;
        // for example, a GET of "/api/managed-customers/me" during set-up would fail Button42's
        // absence check.
        server_->clearRequests();
        log_->clear();
    }
    // Tag 0 marks every loop as not wanted before the stop, so a ThreadTimer tick cannot start it
    // again, since that row shows a wanted loop being restarted; each gets up to 30 seconds to
    // stop before the base teardown.
    void TearDown() override {
        for (LoopThread* loop : form.Loops()) {
            loop->setTag(0);
            loop->requestStop();
            loop->waitStopped(std::chrono::seconds(30));
        }
        RetrievalForm::TearDown();
    }
};

// A timer's tick as the event loop delivers it.
void Tick(ClockTimer& timer) {
    // Emits the timer's timeout signal by name, so its handlers run as on a real tick without
    // waiting out the interval.
    QMetaObject::invokeMethod(&timer, "timeout");
}

// A loop started by a row only waits for its hours: it sends nothing.
void OutsideBiddingHours(TForm3& f) {
    // With the run-time check on and both hours set to 25, which is outside 0 to 23, no hour of
    // the day falls in the window.
    f.RunTimeCheckBox.setChecked(true);
    f.RunStartTime.setText(QStringLiteral("25"));
    f.RunEndTime.setText(QStringLiteral("25"));
}

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The table's order does not matter, since each row runs in its own fixture.
const Wired kWired[] = {
    {"CheckBox2",
     {},
     [](TForm3& f) { f.CheckBox2.userSetChecked(true); },
     [](Wiring&) { return DebugMode.load(); }},
    {"RankDataView_CheckBox",
     {},
     [](TForm3& f) { f.RankDataView_CheckBox.userSetChecked(true); },
     [](Wiring&) { return RankDataView_Debug.load(); }},
    {"logWriteStartCheckBox",
     {},
     [](TForm3& f) { f.logWriteStartCheckBox.userSetChecked(true); },
     [](Wiring&) { return ActivityLog::instance().fileOption(); }},
    {"Button42",
     {},
     [](TForm3& f) { f.Button42.click(); },
     [](Wiring& w) { return w.requested("GET", "/api/managed-customers/me"); }},
    {"Button10",
     {},
     [](TForm3& f) { f.Button10.click(); },
     [](Wiring& w) { return w.logged(4, QStringLiteral("ADLGOIN_MODE:[")); }},
    {"Label2",
     {},
     [](TForm3& f) { f.Label2.click(); },
     [](Wiring& w) { return w.shell().opened == QStringList{CurrentEndpoints().VendorRegionCodeUrl}; }},
    {"Campaign_ComboBox",
     {},
     [](TForm3& f) { f.Campaign_ComboBox.userSelect(0); },
     [](Wiring& w) { return w.requested("GET", "/api/ncc/adgroups"); }},
    {"Group_ComboBox", [](TForm3& f) { f.Campaign_ComboBox.userSelect(0); },
     [](TForm3& f) { f.Group_ComboBox.userSelect(1); },
     [](Wiring& w) { return w.window().NextGrid1.rowCount() > 0; }},
    {"Button16", OutsideBiddingHours, [](TForm3& f) { f.Button16.click(); },
     [](Wiring& w) { return w.window().BasicLoop.tag() == 1 && w.logged(0, Text("베이직 입찰 시작")); }},
    {"Button17", [](TForm3& f) { f.BasicLoop.setTag(1); }, [](TForm3& f) { f.Button17.click(); },
     [](Wiring& w) { return w.window().BasicLoop.tag() == 0; }},
    {"ComboBox1",
     {},
     [](TForm3& f) { f.ComboBox1.userSelect(5); },  // "PC/Mobile선택"
     [](Wiring& w) { return w.window().PCMOBILEComboBox.visible(); }},
    {"Button14",
     [](TForm3& f) {
         // One row so the setting has a cell to write; its TargetRank cell starts empty, so the
         // absence check passes until Button14 writes "3".
         f.NextGrid1.addRow({QStringLiteral("False")});
         f.ComboBox1.setSelected(3);  // "목표순위"
         f.SetVal_Edit.setText(QStringLiteral("3"));
     },
     [](TForm3& f) { f.Button14.click(); },
     [](Wiring& w) { return w.window().NextGrid1.cell(KeywordGrid::TargetRank, 0) == QStringLiteral("3"); }},
    {"Button15",
     {},
     [](TForm3& f) { f.Button15.click(); },
     [](Wiring& w) { return w.logged(0, Text("저장값 없음")); }},
    {"Button32", OutsideBiddingHours, [](TForm3& f) { f.Button32.click(); },
     [](Wiring& w) { return w.window().GroupLoop.tag() == 1 && w.logged(1, Text("그룹입찰 시작")); }},
    {"Button33", [](TForm3& f) { f.GroupLoop.setTag(1); }, [](TForm3& f) { f.Button33.click(); },
     [](Wiring& w) { return w.window().GroupLoop.tag() == 0; }},
    {"Button7",
     {},
     [](TForm3& f) { f.Button7.click(); },
     [](Wiring& w) {
         // The group-list file for the signed-in login must not exist after set-up, or the absence
         // check fails.
         return QFileInfo::exists(w.window().GroupListFilePath(SessionCredentials::instance().login_id()));
     }},
    {"Button24", [](TForm3& f) { f.NextGrid4.setCell(GroupTable::Selected, 0, QStringLiteral("True")); },
     [](TForm3& f) { f.Button24.click(); }, [](Wiring& w) { return w.window().NextGrid5.rowCount() == 1; }},
    {"Button1", [](TForm3& f) { f.NextGrid5.addRow({QStringLiteral("True")}); },
     [](TForm3& f) { f.Button1.click(); }, [](Wiring& w) { return w.window().NextGrid5.rowCount() == 0; }},
    {"ComboBox3",
     {},
     [](TForm3& f) { f.ComboBox3.userSelect(5); },
     [](Wiring& w) { return w.window().PCMOBILEComboBox2.visible(); }},
    {"Button39",
     {},
     [](TForm3& f) { f.Button39.click(); },
     [](Wiring& w) { return w.logged(2, Text("현재 선택된 탭 인덱스: ")); }},
    {"CheckBox1",
     {},
     [](TForm3& f) { f.CheckBox1.userSetChecked(true); },
     [](Wiring& w) { return w.window().FavoritesTopPanel.height() == TForm3::FavoritesPanelBzHeight; }},
    {"Button34",
     {},
     [](TForm3& f) { f.Button34.click(); },
     [](Wiring& w) { return w.requested("GET", "/api/ncc/labels"); }},
    {"Button35",
     {},
     [](TForm3& f) { f.Button35.click(); },
     [](Wiring& w) { return w.logged(2, Text("즐겨찾기 환경설정 저장 안 함")); }},
    {"Button36", OutsideBiddingHours, [](TForm3& f) { f.Button36.click(); },
     [](Wiring& w) {
         // The favorites loop uses tag 2, as the Button38 row shows by setting 2 and expecting 0
         // after the stop.
         return w.window().LabelLoop.tag() == 2 && w.logged(2, Text(">>>>>>>>>>>>>>>>> 즐겨찾기"));
     }},
    {"Button38", [](TForm3& f) { f.LabelLoop.setTag(2); }, [](TForm3& f) { f.Button38.click(); },
     [](Wiring& w) { return w.window().LabelLoop.tag() == 0; }},
    {"BZNotExe",
     [](TForm3& f) {
         // A journal entry of a keyword left off, so choosing "BZ 중지" has a keyword to turn on
         // again and logs it.
         f.BzJournal().add({SwitchRow{QStringLiteral("nkw-left-off"), QStringLiteral("w"),
                                      QStringLiteral("grp"), QStringLiteral("cmp"), QStringLiteral("70")}},
                           SessionCredentials::instance().CustomerId(), LogChannel::Favorites);
     },
     [](TForm3& f) { f.BZNotExe.userSetChecked(true); },
     [](Wiring& w) { return w.logged(2, Text("BZ 중지 - 꺼진 채 남은 키워드 다시 ON [")); }},
    {"ID_ComboBox",
     {},
     [](TForm3& f) { f.ID_ComboBox.userSelect(0); },
     [](Wiring& w) { return w.window().ThreadTimer.isActive(); }},
    {"GoBtn",
     {},
     [](TForm3& f) { f.GoBtn.click(); },
     [](Wiring& w) { return w.browser.loaded.contains(CurrentEndpoints().MemberLoginUrl); }},
    {"Button8", [](TForm3& f) { f.AddressEdt.setText(QStringLiteral("https://typed.example/x")); },
     [](TForm3& f) { f.Button8.click(); },
     [](Wiring& w) { return w.browser.loaded.contains(QStringLiteral("https://typed.example/x")); }},
    {"Button12",
     [](TForm3& f) {
         f.Edit4.setText(QStringLiteral("wired-id"));
         f.Edit5.setText(QStringLiteral("pw"));
     },
     [](TForm3& f) { f.Button12.click(); },
     [](Wiring& w) { return w.window().ID_ComboBox.items().contains(QStringLiteral("wired-id")); }},
    {"Button13",
     [](TForm3& f) {
         // The row's id matches the one in Edit4, so Button13's removal leaves the list empty.
         f.NextGrid_IDLIST.addRow(
             {QStringLiteral("TRUE"), QStringLiteral("gone-id"), QString(), QStringLiteral("0")});
         f.Edit4.setText(QStringLiteral("gone-id"));
     },
     [](TForm3& f) { f.Button13.click(); },
     [](Wiring& w) { return w.window().NextGrid_IDLIST.rowCount() == 0; }},
    {"Button18",
     {},
     [](TForm3& f) { f.Button18.click(); },
     [](Wiring& w) { return !w.shell().messages.isEmpty(); }},  // no account chosen: the user is told
    {"TimerGetToken",
     {},
     [](TForm3& f) { Tick(f.TimerGetToken); },
     [](Wiring& w) { return w.requested("PUT", "/auth/local/extend"); }},
    {"GetBizMoneyTimer",
     {},
     [](TForm3& f) { Tick(f.GetBizMoneyTimer); },
     [](Wiring& w) { return w.requested("GET", "/api/managed-customers/me"); }},
    {"webRefrechTimer", [](TForm3& f) { f.webRefrechTimerCheck.setChecked(true); },
     [](TForm3& f) { Tick(f.webRefrechTimer); },
     [](Wiring& w) { return w.browser.loaded.contains(w.window().AddressEdt.text()); }},
    {"ChromeInitTimer",
     {},
     [](TForm3& f) { Tick(f.ChromeInitTimer); },
     [](Wiring& w) { return w.browser.createCalls == 1; }},
    {"ThreadTimer",
     [](TForm3& f) {
         // Wanted while stopped, and outside its hours so the started loop sends nothing; reached
         // needs the timer's "BasicLoop " line and the loop no longer stopped.
         OutsideBiddingHours(f);
         f.BasicLoop.setTag(1);  // wanted, but its thread is not running
     },
     [](TForm3& f) { Tick(f.ThreadTimer); },
     [](Wiring& w) { return w.logged(0, QStringLiteral("BasicLoop ")) && !w.window().BasicLoop.stopped(); }},
};

// Joins the fixture with the table's rows as test parameters.
class WiringTable : public Wiring, public ::testing::WithParamInterface<Wired> {};

TEST_P(WiringTable, EventReachesItsHandler) {
    const Wired& row = GetParam();
    if (row.prepare) row.prepare(form);
    // Proves the effect comes from the event, not from set-up or prepare.
    EXPECT_FALSE(row.reached(*this)) << "effect present before the event";
    row.fire(form);
    // Loop starts and sandbox round trips run off the test's thread, so the effect is polled for
    // up to 20 seconds rather than checked once.
    EXPECT_TRUE(WaitUntil([&] { return row.reached(*this); }, std::chrono::seconds(20)));
    // Errors the fake host collected while the row ran fail the row even when its effect showed.
    EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(QLatin1Char('\n')).toStdString();
}

// Each instance is named after its row's source, such as
// "Window/WiringTable.EventReachesItsHandler/Button16".
INSTANTIATE_TEST_SUITE_P(Window, WiringTable, ::testing::ValuesIn(kWired),
                         [](const ::testing::TestParamInfo<Wired>& info) {
                             return std::string(info.param.source);
                         });

}  // namespace
}  // namespace velbrin::testing
