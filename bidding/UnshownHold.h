#pragma once
// Holding the bid of a keyword whose own ad stays unshown: the ladder raises an unshown keyword at every
// check, up to its maximum. With [Bidding] HoldUnshownAfter above 0, once that many raises were accepted
// while the ad stayed unshown, further raises are not sent until a check finds the ad shown again. The
// default 0 keeps the ladder's raises. One count for every loop, by keyword id and device.
#include <QString>
#include <map>
#include <mutex>
#include <set>

namespace velbrin {

inline constexpr int kDefaultHoldUnshownAfter = 0;

// [Bidding] HoldUnshownAfter of the settings file at iniPath (a whole number from 0; the default otherwise).
int HoldUnshownAfterSetting(const QString& iniPath);

class UnshownHold {
  public:
    static UnshownHold& instance();

    void setAfter(int raises);
    int after() const;
    // A rank check found the keyword's ad shown: its count ends.
    void shown(const QString& keywordId, const QString& device);
    // A raise of the unshown keyword was accepted.
    void raised(const QString& keywordId, const QString& device);
    // Whether the unshown keyword's next bid (a raise or not) is to be held now: a raise once `after`
    // raises were accepted. A held keyword stays marked as held until a bid goes out or a check finds it
    // shown.
    bool holds(const QString& keywordId, const QString& device, bool raise);
    int raises(const QString& keywordId, const QString& device) const;
    // Whether the keyword's last raise was held (on any device), for the table's rank cell.
    bool held(const QString& keywordId) const;
    void reset();

  private:
    mutable std::mutex lock_;
    int after_ = kDefaultHoldUnshownAfter;
    std::map<QString, int> raises_;  // by keyword id and device
    std::set<QString> held_;         // likewise
};

// What the rank cell of a held keyword adds to its text.
inline const QString kUnshownHeldMark = QStringLiteral(" - 입찰가 보류");

}  // namespace velbrin
