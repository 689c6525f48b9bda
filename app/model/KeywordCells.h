#pragma once
// What a keyword table's cell shows, beside what it holds: a rank of 0 is an ad that is not shown; a
// bid held at the row's maximum or minimum says so, and a bid beyond them names the limit it passed.
// The cells keep their values; only the view shows these texts.
#include <QString>

namespace velbrin {

inline const QString kRankNotShown = QStringLiteral("미노출");
inline const QString kBidAtMaximum = QStringLiteral(" (최대)");
inline const QString kBidAtMinimum = QStringLiteral(" (최소)");

// The tick column's header: a tick leaves the keyword out of bidding.
inline const QString kTickCaption = QStringLiteral("입찰 제외");
inline const QString kTickToolTip = QStringLiteral(
    "체크한 키워드는 입찰하지 않습니다 (키워드 선택세팅- 입찰 않음).\n"
    "입찰할 키워드는 체크하지 마세요. 변경은 '환경설정 저장' 후 다음 입찰부터 적용됩니다.");
// A tick clicked while the table's loop runs: the loop's next reload brings back the file's ticks.
inline const QString kTickWhileRunning = QStringLiteral(
    "입찰 실행중 - 입찰 제외 체크 변경은 '환경설정 저장' 을 누른 뒤 다음 입찰 주기부터 적용됩니다.\n"
    "저장하지 않으면 다음 주기에 설정 파일의 값으로 되돌아갑니다.");

// The shown text of the KeywordGrid cell of `column` holding `text`; the row's MaxBid and MinBid
// cells are read for the bid.
QString ShownKeywordCell(int column, const QString& text, const QString& maxBid, const QString& minBid);

}  // namespace velbrin
