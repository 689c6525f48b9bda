#pragma once
// Keywords whose own ad stays unshown while their bid keeps rising: the ladder raises an unshown
// keyword at every check (up to its maximum), which can spend a lot without a word. The watch follows
// the passes' rank checks, marks a keyword once it has stayed unshown through `checks` checks with its
// bid risen meanwhile, and raises the UnshownRising alert while any keyword is so marked.
#include "bidding/BidHistory.h"

#include <QString>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace velbrin {

inline constexpr int kDefaultUnshownChecks = 5;

// [Alerts] UnshownChecks of the settings file at iniPath (a whole number from 1; the default otherwise).
int UnshownChecksSetting(const QString& iniPath);

class UnshownWatch {
  public:
    struct Streak {
        int checks = 0;             // checks in a row that found the ad unshown
        std::int64_t firstBid = 0;  // the bid at the first of them
        std::int64_t lastBid = 0;   // the bid at the last
        QString keyword;
    };

    void setChecks(int checks);
    int checks() const;
    // A rank check of a pass (other records are ignored).
    void note(const BidHistoryRecord& record);
    // The keyword's streak when it is marked (unshown through `checks` checks while its bid rose).
    std::optional<Streak> marked(const QString& keywordId) const;

  private:
    bool isMarked(const Streak& streak) const;
    mutable std::mutex lock_;
    int checks_ = kDefaultUnshownChecks;
    std::map<QString, Streak> streaks_;  // by keyword id and device
    int markedCount_ = 0;
};

// What a rank cell of a marked keyword reads: "미노출 N회 (입찰가 B원)".
QString UnshownMark(const UnshownWatch::Streak& streak);

}  // namespace velbrin
