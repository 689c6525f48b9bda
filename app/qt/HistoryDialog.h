#pragma once
// A keyword's rank and bid history over a range of days: the rank (rank 1 on top) with the target as a
// line, the bid and the estimator's bid for the target on their own axis, the bidding hours shaded; new rows
// appear as the writer stores them. The history of the keyword, its group or the account can be saved as CSV.
#include "app/model/FormHost.h"
#include "history/HistoryStore.h"

#include <QDialog>
#include <memory>

class QAreaSeries;
class QChart;
class QComboBox;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

namespace velbrin {

class HistoryDialog : public QDialog {
    Q_OBJECT
  public:
    static inline const QString RankName = QStringLiteral("순위");
    static inline const QString TargetName = QStringLiteral("목표순위");
    static inline const QString BidName = QStringLiteral("입찰가");
    static inline const QString EstimateName = QStringLiteral("추정 입찰가");
    static inline const QString WindowName = QStringLiteral("입찰시간");

    HistoryDialog(HistoryChoice choice, QWidget* parent);
    ~HistoryDialog() override;

    const HistoryChoice& choice() const { return choice_; }
    QChart* chart() const { return chart_; }
    // The range of days chosen: the whole range is read again.
    void reload();
    // The rows stored since the last one shown.
    void follow();

  private:
    std::vector<BidHistoryRecord> read(const HistoryFilter& filter);
    void add(const std::vector<BidHistoryRecord>& rows);
    void fitAxes();
    void showLegendOfDrawnSeries();
    void shadeBiddingHours();
    void exportCsv(HistoryFilter filter, const QString& what);

    HistoryChoice choice_;
    std::unique_ptr<HistoryStore> store_;
    QComboBox* days_ = nullptr;
    QChart* chart_ = nullptr;
    QLineSeries *rank_ = nullptr, *target_ = nullptr, *bid_ = nullptr, *estimate_ = nullptr,
                *windowTop_ = nullptr;
    QAreaSeries* window_ = nullptr;
    QDateTimeAxis* time_ = nullptr;
    QValueAxis *rankAxis_ = nullptr, *bidAxis_ = nullptr, *windowAxis_ = nullptr;
    std::int64_t sinceMs_ = 0, lastId_ = 0;
    std::int64_t firstAtMs_ = 0;  // the first row shown (0: none); the time axis starts shortly before it
    int worstRank_ = 1;
    std::int64_t lowBid_ = 0, highBid_ = 0;
};

}  // namespace velbrin
