/*
 * Keeps the latest own edit time for each keyword id in one map behind one mutex, and passes each
 * accepted note on to the sink installed by SetOwnEditSink.
 */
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
OwnEditSink& Sink() {
    static OwnEditSink sink;
    return sink;
}

}  // namespace

void NoteOwnKeywordEdit(const QString& keywordId, const QDateTime& editTm) {
    // An empty id or an invalid time is dropped before either the map or the sink sees it.
    if (keywordId.isEmpty() || !editTm.isValid()) return;
    OwnEditSink sink;
    {
        const std::lock_guard guard(editsLock);
        QDateTime& last = Edits()[keywordId];
        // Only a later time replaces the stored one, but the sink is told of an earlier time as
        // well.
        if (!last.isValid() || editTm > last) last = editTm;
        // The sink is copied under the lock and called after the lock is released, so a sink that
        // calls back into these functions does not wait on the mutex this thread holds.
        sink = Sink();
    }
    if (sink) sink(keywordId, editTm);
}

QDateTime LastOwnKeywordEdit(const QString& keywordId) {
    const std::lock_guard guard(editsLock);
    return Edits().value(keywordId);
}

void SetOwnEditSink(OwnEditSink sink) {
    const std::lock_guard guard(editsLock);
    Sink() = std::move(sink);
}

void ForgetOwnKeywordEdits() {
    const std::lock_guard guard(editsLock);
    Edits().clear();
}

}  // namespace velbrin
