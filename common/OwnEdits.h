#pragma once
// The edit time the ad centre gave the program's own last change of each keyword (a bid). A keyword whose
// edit time is still that one was last changed by the program, not by another hand: the loops bid on
// keywords that BZ has switched off, and those bids move the keyword's edit time too.
#include <QDateTime>
#include <QString>
#include <functional>

namespace velbrin {

void NoteOwnKeywordEdit(const QString& keywordId, const QDateTime& editTm);
QDateTime LastOwnKeywordEdit(const QString& keywordId);  // invalid when the program changed none

// Also told of every own edit noted (outside any lock): what must outlive the process, such as the
// journal of keywords BZ switched off, keeps it there. Empty: nobody.
using OwnEditSink = std::function<void(const QString& keywordId, const QDateTime& editTm)>;
void SetOwnEditSink(OwnEditSink sink);

// Forgets every own edit, as a new process starts knowing none (tests).
void ForgetOwnKeywordEdits();

}  // namespace velbrin
