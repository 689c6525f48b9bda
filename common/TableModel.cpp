#include "common/TableModel.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <utility>

namespace velbrin {

// The models of one thread waiting to catch up with their tables. A model catches up at once unless
// another one, still there, just did (in the same pass of the event loop); then it waits for a zero
// timer, so the loop runs its timers and the first view's repaint before it.
class ModelPacer : public QObject {
  public:
    static ModelPacer& ofThisThread() {
        thread_local auto* pacer = new ModelPacer;  // lives as long as the thread's models may
        return *pacer;
    }
    void request(TableModel* model) {
        if (waiting_.empty() && (model == last_ || !last_ || !drainedThisPass())) {
            drain(model);
            return;
        }
        waiting_.emplace_back(model);
        if (!next_.isActive()) next_.start();
    }

  private:
    static constexpr qint64 kPassNs = 2'000'000;  // drains closer than this were one pass of the loop

    ModelPacer() {
        next_.setSingleShot(true);
        next_.setInterval(0);
        connect(&next_, &QTimer::timeout, this, [this] {
            while (!waiting_.empty()) {
                QPointer<TableModel> model = waiting_.front();
                waiting_.pop_front();
                if (model) {
                    drain(model);
                    break;
                }
            }
            if (!waiting_.empty()) next_.start();
        });
    }
    bool drainedThisPass() const { return lastDrain_.isValid() && lastDrain_.nsecsElapsed() < kPassNs; }
    void drain(TableModel* model) {
        model->drain();
        last_ = model;
        lastDrain_.start();
    }

    std::deque<QPointer<TableModel>> waiting_;
    QTimer next_;
    QElapsedTimer lastDrain_;
    QPointer<TableModel> last_;  // a table gone since is no reason to wait
};

namespace {

// Rows a model lets go of may hold the last references to a thousand rows of texts: they are freed on a
// pool thread rather than between two frames of the UI thread.
void ReleaseElsewhere(std::vector<QStringList>&& rows) {
    if (rows.empty()) return;
    auto old = std::make_shared<std::vector<QStringList>>(std::move(rows));
    QThreadPool::globalInstance()->start([old] { old->clear(); });
}

}  // namespace

TableModel::TableModel(Table& table, QObject* parent) : QAbstractTableModel(parent), table_(table) {
    auto hold = table_.hold();
    mirror_ = table_.rows();
    table_.setListener([this](const TableChange& change) { take(change); });
}

// Called under the table's lock. A change made on the model's thread while others still wait goes behind
// them, so the mirror takes the changes in the table's order.
void TableModel::take(const TableChange& change) {
    bool applyNow = false, post = false;
    {
        std::lock_guard lock(pendingLock_);
        applyNow = QThread::currentThread() == thread() && !drainPosted_;
        if (!applyNow) {
            if (change.kind == TableChange::Rebuilt) pending_.clear();  // it carries the whole table
            pending_.push_back(change);
            post = !drainPosted_;
            drainPosted_ = true;
        }
    }
    if (applyNow) {
        apply(change);
    } else if (post) {
        QPointer<TableModel> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self) ModelPacer::ofThisThread().request(self);
            },
            Qt::QueuedConnection);
    }
}

void TableModel::drain() {
    for (;;) {
        TableChange change;
        {
            std::lock_guard lock(pendingLock_);
            if (pending_.empty()) {
                drainPosted_ = false;
                return;
            }
            change = std::move(pending_.front());
            pending_.pop_front();
        }
        apply(change);
    }
}

TableModel::~TableModel() {
    table_.setListener(nullptr);
}

void TableModel::apply(const TableChange& change) {
    const int rows = static_cast<int>(mirror_.size());
    switch (change.kind) {
        case TableChange::Reset:
            beginResetModel();
            mirror_.clear();
            endResetModel();
            break;
        case TableChange::RowAdded:
            beginInsertRows({}, rows, rows);
            mirror_.push_back(change.cells);
            endInsertRows();
            break;
        case TableChange::RowDeleted:
            if (change.row < rows) {
                beginRemoveRows({}, change.row, change.row);
                mirror_.erase(mirror_.begin() + change.row);
                endRemoveRows();
            }
            break;
        case TableChange::CellChanged:
            if (change.row < rows && change.column < columnCount()) {
                mirror_[static_cast<size_t>(change.row)][change.column] = change.text;
                const QModelIndex at = index(change.row, change.column);
                Q_EMIT dataChanged(at, at);
            }
            break;
        case TableChange::Rebuilt:
            rebuild(*change.rows);
            break;
    }
}

bool TableModel::sameRows(const std::vector<QStringList>& rows) const {
    if (rows.size() != mirror_.size()) return false;
    const int key = table_.keyColumn();
    for (size_t r = 0; r < rows.size(); ++r)
        if (key >= 0 ? rows[r][key] != mirror_[r][key] : rows[r] != mirror_[r]) return false;
    return true;
}

void TableModel::rebuild(const std::vector<QStringList>& rows) {
    if (!sameRows(rows)) {
        beginResetModel();
        std::vector<QStringList> old = std::exchange(mirror_, rows);
        endResetModel();
        ReleaseElsewhere(std::move(old));
        return;
    }
    // A signal covers only changed cells: an open editor in a range is refilled from the model, and one
    // on an unchanged cell holds what the user is typing. A run of changed columns that repeats on the
    // following rows is one block, so a loop's reload that changes the same columns on every row is a few
    // signals, not one per cell.
    struct Block {
        int firstColumn, lastColumn, firstRow;
    };
    std::vector<QStringList> old = std::exchange(mirror_, rows);
    const int columns = columnCount();
    std::vector<Block> open, next;
    auto flush = [this](const Block& b, int lastRow) {
        Q_EMIT dataChanged(index(b.firstRow, b.firstColumn), index(lastRow, b.lastColumn));
    };
    for (int r = 0; r <= static_cast<int>(rows.size()); ++r) {
        next.clear();
        if (r < static_cast<int>(rows.size())) {
            const QStringList& now = rows[static_cast<size_t>(r)];
            const QStringList& was = old[static_cast<size_t>(r)];
            for (int c = 0; c < columns;) {
                if (now[c] == was[c]) {
                    ++c;
                    continue;
                }
                const int first = c;
                while (c < columns && now[c] != was[c]) ++c;
                next.push_back({first, c - 1, r});
            }
        }
        for (const Block& b : open) {
            auto same = std::find_if(next.begin(), next.end(), [&](const Block& n) {
                return n.firstColumn == b.firstColumn && n.lastColumn == b.lastColumn;
            });
            if (same != next.end())
                same->firstRow = b.firstRow;
            else
                flush(b, r - 1);
        }
        std::swap(open, next);
    }
    ReleaseElsewhere(std::move(old));
}

int TableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(mirror_.size());
}

int TableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : table_.columnCount();
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const QString& text = mirror_[static_cast<size_t>(index.row())][index.column()];
    const bool check = table_.columns()[static_cast<size_t>(index.column())].kind == CellKind::Check;
    if (check)
        return role == Qt::CheckStateRole ? QVariant(IsTicked(text) ? Qt::Checked : Qt::Unchecked)
                                          : QVariant();
    if (role == Qt::DisplayRole || role == Qt::EditRole) return text;
    return {};
}

bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable))) return false;
    const bool check = table_.columns()[static_cast<size_t>(index.column())].kind == CellKind::Check;
    if (check && role == Qt::CheckStateRole) {
        const bool ticked = value.value<Qt::CheckState>() == Qt::Checked;
        return table_.setCell(index.column(), index.row(),
                              ticked ? QStringLiteral("True") : QStringLiteral("False"));
    }
    if (!check && role == Qt::EditRole) return table_.setCell(index.column(), index.row(), value.toString());
    return false;
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return {};
    return table_.columns()[static_cast<size_t>(section)].caption;
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const ColumnSpec& spec = table_.columns()[static_cast<size_t>(index.column())];
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (spec.editable) f |= spec.kind == CellKind::Check ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return f;
}

}  // namespace velbrin
