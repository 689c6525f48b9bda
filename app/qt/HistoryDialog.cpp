/*
 * Charts one keyword's bid history over a chosen number of days and saves CSV files of it.
 * reload() resets the running totals and reads all rows since the range start; follow(), run on
 * each commit of a live HistoryWriter, reads only rows after lastId_. add() turns rows into rank,
 * bid and estimate points while tracking the worst rank and the bid range, and fitAxes() then sets
 * the axes, the target line, the bidding-hours band and the legend from those totals. The store is
 * opened lazily by read() and exportCsv() and kept for later reads.
 */
#include "app/qt/HistoryDialog.h"

#include "common/Clock.h"
#include "common/FileWrite.h"
#include "history/HistoryCsv.h"
#include "history/HistorySummary.h"
#include "history/HistoryWriter.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

namespace velbrin {

namespace {

constexpr int kRangeDays[] = {1, 7, 30, 90};
constexpr std::int64_t kHourMs = 3600LL * 1000;

}  // namespace

HistoryDialog::HistoryDialog(HistoryChoice choice, QWidget* parent)
    : QDialog(parent), choice_(std::move(choice)) {
    setObjectName(QStringLiteral("HistoryDialog"));
    setWindowTitle(QStringLiteral("입찰기록 - ") + choice_.keyword);
    resize(1000, 600);
    auto* layout = new QVBoxLayout(this);

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("기간"), this));
    days_ = new QComboBox(this);
    days_->setObjectName(QStringLiteral("HistoryDays"));
    // Each entry keeps its day count as item data, which reload() reads back.
    for (int d : kRangeDays) days_->addItem(QStringLiteral("%1일").arg(d), d);
    bar->addWidget(days_);
    bar->addStretch(1);
    // Each export filters by one field of the choice; exportCsv adds the range start.
    const struct {
        const char* name;
        QString caption;
        HistoryFilter filter;
    } exports[] = {
        {"HistoryCsvKeyword", QStringLiteral("키워드 CSV 저장"), {.keywordId = choice_.keywordId}},
        {"HistoryCsvGroup", QStringLiteral("그룹 CSV 저장"), {.groupId = choice_.groupId}},
        {"HistoryCsvAccount", QStringLiteral("계정 CSV 저장"), {.account = choice_.account}},
    };
    for (const auto& e : exports) {
        auto* button = new QPushButton(e.caption, this);
        button->setObjectName(QString::fromLatin1(e.name));
        connect(button, &QPushButton::clicked, this,
                [this, filter = e.filter, caption = e.caption] { exportCsv(filter, caption); });
        bar->addWidget(button);
    }
    layout->addLayout(bar);

    chart_ = new QChart;
    chart_->setTitle(QStringLiteral("%1 (목표 %2위)").arg(choice_.keyword).arg(choice_.targetRank));
    time_ = new QDateTimeAxis(chart_);
    time_->setFormat(QStringLiteral("MM-dd HH:mm"));
    rankAxis_ = new QValueAxis(chart_);
    rankAxis_->setReverse(true);  // rank 1 on top
    rankAxis_->setLabelFormat(QStringLiteral("%d"));
    rankAxis_->setTitleText(RankName);
    bidAxis_ = new QValueAxis(chart_);
    bidAxis_->setLabelFormat(QStringLiteral("%d"));
    bidAxis_->setTitleText(BidName);
    windowAxis_ = new QValueAxis(chart_);
    // A hidden axis fixed at 0 to 1, so the band's points at 0 and 1 fill the plot's full height.
    windowAxis_->setRange(0, 1);
    windowAxis_->setVisible(false);
    chart_->addAxis(time_, Qt::AlignBottom);
    chart_->addAxis(rankAxis_, Qt::AlignLeft);
    chart_->addAxis(bidAxis_, Qt::AlignRight);
    chart_->addAxis(windowAxis_, Qt::AlignRight);

    windowTop_ = new QLineSeries(chart_);
    window_ = new QAreaSeries(windowTop_);
    window_->setName(WindowName);
    window_->setColor(QColor(120, 180, 255, 50));
    window_->setBorderColor(Qt::transparent);
    rank_ = new QLineSeries;
    rank_->setName(RankName);
    rank_->setPointsVisible(true);
    target_ = new QLineSeries;
    target_->setName(TargetName);
    QPen dashed(Qt::red);
    dashed.setStyle(Qt::DashLine);
    target_->setPen(dashed);
    bid_ = new QLineSeries;
    bid_->setName(BidName);
    estimate_ = new QLineSeries;
    estimate_->setName(EstimateName);
    QPen dotted(QColor(0, 150, 80));
    dotted.setStyle(Qt::DotLine);
    dotted.setWidth(2);
    estimate_->setPen(dotted);
    // Each series is paired with its vertical axis; every one also shares the time axis.
    const std::pair<QAbstractSeries*, QValueAxis*> series[] = {{window_, windowAxis_},
                                                               {rank_, rankAxis_},
                                                               {target_, rankAxis_},
                                                               {bid_, bidAxis_},
                                                               {estimate_, bidAxis_}};
    for (const auto& [s, axis] : series) {
        chart_->addSeries(s);
        s->attachAxis(time_);
        s->attachAxis(axis);
    }
    auto* view = new QChartView(chart_, this);
    view->setObjectName(QStringLiteral("HistoryChart"));
    view->setRenderHint(QPainter::Antialiasing);
    layout->addWidget(view, 1);

    connect(days_, &QComboBox::currentIndexChanged, this, [this] { reload(); });
    // Follows new rows only when the choice carries a live writer.
    if (choice_.live) connect(choice_.live, &HistoryWriter::committed, this, [this] { follow(); });
    reload();
}

HistoryDialog::~HistoryDialog() = default;

std::vector<BidHistoryRecord> HistoryDialog::read(const HistoryFilter& filter) {
    // The store is opened on first use; if opening fails it is tried again on the next read.
    if (!store_) store_ = HistoryStore::OpenToRead(choice_.databasePath);
    return store_ ? store_->select(filter) : std::vector<BidHistoryRecord>{};
}

void HistoryDialog::reload() {
    const int days = days_->currentData().toInt();
    sinceMs_ = CurrentClock().now().addDays(-days).toMSecsSinceEpoch();
    lastId_ = 0;
    firstAtMs_ = 0;
    // Starts at the target rank, at least 1, so the target line always lies inside the rank axis.
    worstRank_ = std::max(1, choice_.targetRank);
    lowBid_ = highBid_ = 0;
    rank_->clear();
    bid_->clear();
    estimate_->clear();
    // The target line and band need no clearing: fitAxes replaces their points.
    add(read({.keywordId = choice_.keywordId, .sinceMs = sinceMs_}));
}

void HistoryDialog::follow() {
    add(read({.keywordId = choice_.keywordId, .sinceMs = sinceMs_, .afterId = lastId_}));
}

void HistoryDialog::add(const std::vector<BidHistoryRecord>& rows) {
    QList<QPointF> ranks, bids, estimates;
    for (const BidHistoryRecord& r : rows) {
        // lastId_ keeps the highest id seen, which follow() passes as afterId.
        lastId_ = std::max(lastId_, r.id);
        // firstAtMs_ is set by the first row read and stays until the next reload.
        if (firstAtMs_ == 0) firstAtMs_ = r.atMs;
        const auto at = static_cast<qreal>(r.atMs);
        // A keyword not shown (0) or an unknown rank has no place on the rank axis.
        if (r.kind == BidHistoryKind::Rank && r.rank.value_or(0) >= 1) {
            ranks.append({at, static_cast<qreal>(*r.rank)});
            worstRank_ = std::max(worstRank_, *r.rank);
        }
        // A rank row plots the bid it was taken at; any other row plots its new bid only when that
        // bid was accepted.
        const std::optional<std::int64_t> bid =
            r.kind == BidHistoryKind::Rank ? r.bidBefore
                                           : (r.accepted.value_or(false) ? r.bidAfter : std::nullopt);
        if (bid) bids.append({at, static_cast<qreal>(*bid)});
        if (r.estimate) estimates.append({at, static_cast<qreal>(*r.estimate)});
        for (const auto& amount : {bid, r.estimate}) {
            if (!amount) continue;
            // lowBid_ of 0 means no amount yet, so the first amount sets it.
            lowBid_ = lowBid_ == 0 ? *amount : std::min(lowBid_, *amount);
            highBid_ = std::max(highBid_, *amount);
        }
    }
    rank_->append(ranks);
    bid_->append(bids);
    estimate_->append(estimates);
    fitAxes();
}

// The time axis spans the range chosen, or from shortly before the first row when that came later (a
// run of minutes is not lost in a day); its labels show seconds for spans under a day.
void HistoryDialog::fitAxes() {
    const std::int64_t now = CurrentClock().now().toMSecsSinceEpoch();
    std::int64_t from = sinceMs_;
    if (firstAtMs_ > 0)
        from = std::max(sinceMs_, firstAtMs_ - std::max<std::int64_t>(60000, (now - firstAtMs_) / 20));
    time_->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(now));
    time_->setFormat(now - from < 24 * kHourMs ? QStringLiteral("HH:mm:ss") : QStringLiteral("MM-dd HH:mm"));
    // One rank past the worst keeps the worst rank's points off the edge; worst 3 gives range 1 to
    // 4 with 4 ticks, at most 16.
    rankAxis_->setRange(1, worstRank_ + 1);
    rankAxis_->setTickCount(std::min(worstRank_ + 1, 16));
    // A tenth of the bid span, at least 10, on each side, never below 0: bids 500 to 1500 give 400
    // to 1600.
    const std::int64_t margin = std::max<std::int64_t>(10, (highBid_ - lowBid_) / 10);
    bidAxis_->setRange(static_cast<qreal>(std::max<std::int64_t>(0, lowBid_ - margin)),
                       static_cast<qreal>(highBid_ + margin));
    bidAxis_->applyNiceNumbers();  // ticks on round amounts (1000, 2000, ...), not on a fifth of the span
    target_->replace(QList<QPointF>{{static_cast<qreal>(sinceMs_), static_cast<qreal>(choice_.targetRank)},
                                    {static_cast<qreal>(now), static_cast<qreal>(choice_.targetRank)}});
    shadeBiddingHours();
    showLegendOfDrawnSeries();
}

// The legend lists only what the chart draws: a series without points has no item, and the bidding
// hours' item has the colour of their band.
void HistoryDialog::showLegendOfDrawnSeries() {
    for (QAbstractSeries* series : chart_->series()) {
        const auto* line = qobject_cast<QLineSeries*>(series);
        const auto* area = qobject_cast<QAreaSeries*>(series);
        const int points = line                          ? line->count()
                           : area && area->upperSeries() ? area->upperSeries()->count()
                                                         : 0;
        for (QLegendMarker* marker : chart_->legend()->markers(series)) {
            marker->setVisible(points > 0);
            // The band's hue with a stronger alpha (170 against 50), so the legend swatch stays
            // visible.
            if (area) marker->setBrush(QColor(120, 180, 255, 170));
        }
    }
}

// One band per day of the range, from the first bidding hour to the end of the last one.
void HistoryDialog::shadeBiddingHours() {
    const QDateTime since = QDateTime::fromMSecsSinceEpoch(sinceMs_);
    const QDateTime now = CurrentClock().now();
    QList<QPointF> band;
    // Walks each calendar day from the range start's date through today.
    for (QDate day = since.date(); day <= now.date(); day = day.addDays(1)) {
        const std::int64_t midnight = QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch();
        const auto from =
            static_cast<qreal>(std::max(sinceMs_, midnight + choice_.windowStartHour * kHourMs));
        const auto to = static_cast<qreal>(std::min<std::int64_t>(
            now.toMSecsSinceEpoch(), midnight + (choice_.windowEndHour + 1) * kHourMs));
        // Skips a day with nothing to shade, such as today before the start hour.
        if (to <= from) continue;
        // Four points make a rectangle from 0 to 1 on the hidden axis; the line drops to 0 between
        // bands.
        band << QPointF(from, 0) << QPointF(from, 1) << QPointF(to, 1) << QPointF(to, 0);
    }
    windowTop_->replace(band);
}

void HistoryDialog::exportCsv(HistoryFilter filter, const QString& what) {
    const QString file = QFileDialog::getSaveFileName(this, what, choice_.keyword + QStringLiteral(".csv"),
                                                      QStringLiteral("CSV (*.csv)"));
    // An empty name means the dialog was cancelled.
    if (file.isEmpty()) return;
    filter.sinceMs = sinceMs_;
    // A query that fails writes no file: a short one would pass for the whole history.
    if (!store_) store_ = HistoryStore::OpenToRead(choice_.databasePath);
    // query() yields no value on failure, unlike select(), so a failed read is told apart from an
    // empty history.
    const auto rows = store_ ? store_->query(filter) : std::nullopt;
    if (!rows) {
        QMessageBox::warning(
            this, what,
            QStringLiteral("입찰기록을 읽을 수 없어 저장하지 않았습니다: ") + choice_.databasePath);
        return;
    }
    try {
        WriteHistoryCsv(file, *rows);
    } catch (const FileError& e) {
        // A write failure is shown to the user and the dialog stays open.
        QMessageBox::warning(this, what, QString::fromUtf8(e.what()));
    }
}

}  // namespace velbrin
