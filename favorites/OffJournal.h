#pragma once
// The keywords the program itself switched off and has not yet seen on again, per account, in a file of
// the data folder. An entry is written before its OFF request goes out and leaves once an answer
// confirms the keyword on, so a keyword is never left paused by a failed request, a stop, a close, a
// crash or a kill: whatever is still listed is switched on at the account's next chance.
#include "common/Log.h"
#include "favorites/KeywordOnOff.h"

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <mutex>
#include <vector>

namespace velbrin {

struct OffJournalEntry {
    SwitchRow row;
    QString customerId;  // the session the keyword was switched off under
};

class OffJournal {
  public:
    // The journal of one account (login id) in the data folder; empty parts make a journal that keeps
    // nothing on disk (a model without a data folder).
    OffJournal(QString dataFolder, QString loginId);

    QString path() const { return path_; }
    // The entries as the file holds them (none when there is no file). A file that cannot be read is
    // logged on logMode and kept as it is: its keywords are not forgotten.
    std::vector<OffJournalEntry> entries(LogChannel logMode) const;
    // Adds the rows (once each, by keyword id) before they are switched off; raises FileError when the
    // file cannot be written, and then nothing may be switched off.
    void add(const std::vector<SwitchRow>& rows, const QString& customerId, LogChannel logMode);
    // The keyword ids listed, in order.
    QStringList keywordIds(LogChannel logMode) const;
    // Drops the keywords an answer confirmed on (or that were never sent).
    void remove(const std::vector<SwitchRow>& rows, LogChannel logMode);

  private:
    void write(const std::vector<OffJournalEntry>& entries) const;
    QString path_;
    QString loginId_;
    mutable std::mutex lock_;
};

struct JournalResume {
    int resumed = 0;    // confirmed on and dropped from the journal
    int remaining = 0;  // still listed: refused, unanswered, another session's, or the deadline passed
};

// Switches on every entry of the journal that belongs to the session signed in now (its login id and
// customer number), one keyword at a time until the deadline, and logs how many were resumed and how
// many remain. Entries of another customer are never sent under this session. A journal with entries
// first logs `announce` (a format whose one %d is how many are listed; empty: nothing).
JournalResume ResumeJournal(OffJournal& journal, LogChannel logMode,
                            QDeadlineTimer deadline = QDeadlineTimer::Forever, const QString& announce = {});

}  // namespace velbrin
