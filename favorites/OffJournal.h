#pragma once
// The keywords the program itself switched off and has not yet seen on again, per account, in a file of
// the data folder. An entry is written before its OFF request goes out and leaves once an answer
// confirms the keyword on, so a keyword is never left paused by a failed request, a stop, a close, a
// crash or a kill: whatever is still listed is switched on at the account's next chance.
// Only what is the program's: each entry keeps the "editTm" the OFF answer gave, and before switching on
// the keywords are read afresh; one paused later by another hand (the advertiser in the ad centre's own
// pages, another program) stays off and leaves the journal, as does one the ad centre no longer has.
// Every read-change-write holds a lock file beside the journal, so copies of the program on one data
// folder never lose each other's entries.
#include "common/Log.h"
#include "favorites/KeywordOnOff.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace velbrin {

struct OffJournalEntry {
    SwitchRow row;
    QString customerId;  // the session the keyword was switched off under
    QString offEditTm;   // "editTm" of the answer that confirmed it off; empty when none came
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
    // Keeps the "editTm" of each OFF answer (keyword id -> editTm) with its entry.
    void noteOff(const std::map<QString, QString>& editTm, LogChannel logMode);
    // The program's own later change of a listed keyword (a bid while it is off): its edit time takes the
    // OFF's place, so that a next process, which knows none of this one's bids, still finds the keyword
    // the program's own. Nothing is read or written while the journal has no file.
    void noteOwnEdit(const QString& keywordId, const QDateTime& editTm, LogChannel logMode);

  private:
    // Runs change(entries) between a read and a write under the lock file; false (nothing written)
    // when the lock or the read failed, which is logged.
    bool update(const std::function<void(std::vector<OffJournalEntry>&)>& change, LogChannel logMode);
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

struct OursToSwitchOn {
    std::vector<SwitchRow> rows;    // still off as the program left them: to be switched on
    std::vector<SwitchRow> unread;  // their ad group could not be read: they stay listed for later
};
// Reads the keywords' ad groups afresh and keeps what is still the program's to switch on. Left out and
// dropped from the journal, each with a log line: a keyword the ad centre no longer has, one already on,
// and one locked with an "editTm" newer than the program's OFF (paused by another hand; it also raises
// the alert). A keyword whose group cannot be read is left out and stays listed.
OursToSwitchOn ChooseOursToSwitchOn(OffJournal& journal, const std::vector<SwitchRow>& rows,
                                    LogChannel logMode);

}  // namespace velbrin
