#pragma once
// The edit time the ad centre gave the program's own last change of each keyword (a bid). A keyword whose
// edit time is still that one was last changed by the program, not by another hand: the loops bid on
// keywords that BZ has switched off, and those bids move the keyword's edit time too.
#include <QDateTime>
#include <QString>

namespace velbrin {

void NoteOwnKeywordEdit(const QString& keywordId, const QDateTime& editTm);
QDateTime LastOwnKeywordEdit(const QString& keywordId);  // invalid when the program changed none

}  // namespace velbrin
