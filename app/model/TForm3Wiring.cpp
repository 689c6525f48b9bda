// Which handler each control event and timer runs. Every handler runs through RunHandler, so an error
// escaping it is reported and the program keeps running.
#include "app/model/TForm3.h"

#include "common/Log.h"

namespace velbrin {

void TForm3::OnClick(Control& control, Handler handler) {
    connect(&control, &Control::clicked, this,
            [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
}

void TForm3::OnTimer(ClockTimer& timer, Handler handler) {
    connect(&timer, &ClockTimer::timeout, this,
            [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
}

void TForm3::WireHandlers() {
    // Settings group of the service page.
    OnClick(CheckBox2, &TForm3::CheckBox2Click);
    OnClick(RankDataView_CheckBox, &TForm3::RankDataView_CheckBoxClick);
    OnClick(Button42, &TForm3::Button42Click);
    OnClick(Button10, &TForm3::Button10Click);
    OnClick(Keyword_onoff_Button43, &TForm3::Keyword_onoff_Button43Click);
    OnClick(Keyword_onoff_Button44, &TForm3::Keyword_onoff_Button44Click);
    connect(&logWriteStartCheckBox, &Control::changed, this,
            [this] { ActivityLog::instance().setFileOption(logWriteStartCheckBox.checked()); });
    // The budget line is refreshed by the watchdog's timer; opening the page brings it up to date at once.
    connect(&NxPageControl1, &Control::changed, this, [this] {
        if (NxPageControl1.selected() == NxTabSheet5.page()) ShowRequestBudget();
    });

    // One-group page.
    OnClick(Label2, &TForm3::Label2Click);
    OnClick(Campaign_ComboBox, &TForm3::Campaign_ComboBoxClick);
    OnClick(Group_ComboBox, &TForm3::Group_ComboBoxClick);
    OnClick(Button16, &TForm3::Button16Click);
    OnClick(Button17, &TForm3::Button17Click);
    OnClick(HistoryButton, &TForm3::HistoryButtonClick);
    OnClick(EstimatorComboBox, &TForm3::EstimatorComboBoxClick);
    BasicLoop.setRunHandler([this](LoopThread& thread) { BasicLoopRun(thread); });
    OnClick(ID_ComboBox, &TForm3::ID_ComboBoxClick);
    OnClick(ComboBox1, &TForm3::ComboBox1Click);
    OnClick(Button14, &TForm3::Button14Click);
    OnClick(Button15, &TForm3::Button15Click);

    // Group bid page.
    OnClick(Button32, &TForm3::Button32Click);
    OnClick(Button33, &TForm3::Button33Click);
    OnClick(Button7, &TForm3::Button7Click);
    OnClick(Button24, &TForm3::Button24Click);
    OnClick(Button1, &TForm3::Button1Click);
    GroupLoop.setRunHandler([this](LoopThread& thread) { GroupLoopRun(thread); });

    // Favorites page: the slots, their loop and the setting editor.
    OnClick(CheckBox1, &TForm3::CheckBox1Click);
    OnClick(Button34, &TForm3::Button34Click);
    OnClick(Button35, &TForm3::Button35Click);
    OnClick(Button36, &TForm3::Button36Click);
    OnClick(Button38, &TForm3::Button38Click);
    LabelLoop.setRunHandler([this](LoopThread& thread) { LabelLoopRun(thread); });
    OnClick(ComboBox3, &TForm3::ComboBox3Click);
    OnClick(Button39, &TForm3::Button39Click);
    // Favorites page: the biz-money scheduler. The next tick reads the choice; "BZ 중지" also switches on
    // at once what BZ could not switch on before.
    OnClick(BZExe, &TForm3::BZExeClick);
    OnClick(BZNotExe, &TForm3::BZNotExeClick);

    // Radio choices of a box exclude each other.
    for (Control* radio : controls_) {
        if (radio->kind() != ControlKind::RadioButton) continue;
        connect(radio, &Control::changed, this, [this, radio] {
            if (!radio->checked()) return;
            for (Control* other : controls_)
                if (other != radio && other->kind() == ControlKind::RadioButton &&
                    other->box() == radio->box())
                    other->setChecked(false);
        });
    }

    // Browser panel.
    OnClick(GoBtn, &TForm3::GoBtnClick);
    OnClick(Button8, &TForm3::Button8Click);

    // Account list.
    OnClick(Button12, &TForm3::Button12Click);
    OnClick(Button13, &TForm3::Button13Click);
    OnClick(Button18, &TForm3::Button18Click);

    // Timers.
    OnTimer(webRefrechTimer, &TForm3::webRefrechTimerTimer);
    OnTimer(ChromeInitTimer, &TForm3::ChromeInitTimerTimer);
    OnTimer(ThreadTimer, &TForm3::ThreadTimerTimer);
    OnTimer(GetBizMoneyTimer, &TForm3::GetBizMoneyTimerTimer);
    OnTimer(TimerGetToken, &TForm3::TimerGetTokenTimer);
    OnTimer(BzExeTimer, &TForm3::BzExeTimerTimer);
}

}  // namespace velbrin
