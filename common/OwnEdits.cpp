#include "common/OwnEdits.h"

#include <QHash>
#include <mutex>

namespace velbrin {
namespace {

std::mutex editsLock;
QHash<QString, QDateTime>& Edits() {
    static QHash<QString, QDateTime> edits;
    return edits;
}

}  // namespace

void NoteOwnKeywordEdit(const QString& keywordId, const QDateTime& editTm) {
    if (keywordId.isEmpty() || !editTm.isValid()) return;
    const std::lock_guard guard(editsLock);
    QDateTime& last = Edits()[keywordId];
    if (!last.isValid() || editTm > last) last = editTm;
}

QDateTime LastOwnKeywordEdit(const QString& keywordId) {
    const std::lock_guard guard(editsLock);
    return Edits().value(keywordId);
}

}  // namespace velbrin
