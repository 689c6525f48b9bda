// What the settings mean, for the user who rests the pointer on them: the estimator's two choices and
// the BZ rule with the unit of every BZ box.
#include "app/model/TForm3.h"

#include <utility>

namespace velbrin {

// Sets hover texts on the estimator and BZ controls and attaches the unit shown after each BZ box.
void TForm3::ExplainControls() {
    EstimatorComboBox.setToolTip(QStringLiteral(
        "입찰가 추정 - 목표 순위에 필요한 입찰가를 정하는 방법 (모든 입찰에 적용)\n"
        "단계 사다리 (기본): 순위가 하나 오를 때마다 가감액만큼 더한 값을 순위별 입찰가로 보고,\n"
        "  순위를 확인할 때마다 한 단계씩 목표 순위를 향해 올리거나 내립니다.\n"
        "학습: 이 키워드의 지난 순위 확인(그때의 입찰가와 순위)에서 목표 순위에 모자랐던 가장 높은\n"
        "  입찰가와 닿았던 가장 낮은 입찰가 사이를 좁혀 가며, 목표 순위를 지키는 가장 싼 입찰가를 "
        "찾습니다."));

    const QString rule = QStringLiteral(
        "BZ: 즐겨찾기 입찰이 실행중일 때, BZ실행시간 안에서 비즈머니확인시간(분)마다 비즈머니를 확인해\n"
        "이전 비즈금액과 비교합니다. 그 사이 쓴 금액(이전 - 현재)이 1) 의 금액 이상이면 즐겨찾기 입찰을\n"
        "멈추고 체크된 즐겨찾기의 키워드를 모두 OFF 한 뒤, 1) 의 초(2) 의 금액 이상이면 2) 의 초) 동안\n"
        "기다렸다가 다시 ON 합니다. 첫 키워드가 광고에 다시 보일 때까지 순위 확인 시간(초)마다\n"
        "최대대기횟수만큼 확인한 뒤 즐겨찾기 입찰을 다시 시작합니다.\n"
        "'BZ 실행' 은 즐겨찾기 입찰을 실행한 후에 선택하세요.");
    // The same rule text goes on both BZ group boxes and on the BZ check box.
    Box_BZ.setToolTip(rule);
    Box_BZMoney.setToolTip(rule);
    BZExe.setToolTip(rule);
    const std::pair<Control*, const char*> units[] = {
        {&BZTimeStart, "시부터"}, {&BZTimeEnd, "시 전까지"},    {&BzTime, "분"},
        {&BZMaxWaitCnt, "회"},    {&BzRankCheckWaitTime, "초"}, {&BeforeBizMoneyText, "원"},
    };
    // The unit literals are UTF-8 encoded Korean, so they are decoded with fromUtf8.
    for (auto [box, unit] : units) box->setUnit(QString::fromUtf8(unit));
    BZTimeStart.setToolTip(QStringLiteral("BZ 가 일하는 시각: 시작 시(0~23)부터 끝 시 전까지"));
    // The start and end hours describe one range, so both boxes share the start box's text.
    BZTimeEnd.setToolTip(BZTimeStart.toolTip());
    BzTime.setToolTip(QStringLiteral("비즈머니를 확인하는 간격 (분)"));
    BZMaxWaitCnt.setToolTip(QStringLiteral("키워드를 다시 ON 한 후 노출을 확인하는 최대 횟수 (회)"));
    BzRankCheckWaitTime.setToolTip(QStringLiteral("키워드를 다시 ON 한 후 노출 확인 사이의 대기 (초)"));
    BeforeBizMoneyText.setToolTip(
        QStringLiteral("지난 확인 때의 비즈머니 (원): 다음 확인에서 이 값과 비교합니다. BZ 가 고쳐 씁니다."));
    // Thresholds 1) and 2) follow the same rule, so both get the same text.
    for (Control* box : {&BZMoneySet1, &BZMoneySet2})
        box->setToolTip(
            QStringLiteral("지난 확인 후 쓴 비즈머니가 이 금액(원) 이상이면 키워드를 OFF 합니다"));
    for (Control* box : {&OffWaitTime1, &OffWaitTime2})
        box->setToolTip(QStringLiteral("키워드를 OFF 한 채 기다리는 시간 (초)"));
}

}  // namespace velbrin
