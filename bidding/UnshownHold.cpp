/*
 * Counts accepted raises per keyword and device, and marks the keys whose raise was held, all
 * under one mutex in a single process-wide instance. A check that finds the ad shown, through
 * shown(), ends both the count and the mark. raised() adds to the count. holds() compares the
 * count with after_.
 */
#include "bidding/UnshownHold.h"

#include <QSettings>
#include <algorithm>

namespace velbrin {

namespace {

// The '|' separator lets held() find every device of one id by prefix.
QString Key(const QString& keywordId, const QString& device) {
    return keywordId + u'|' + device;
}

}  // namespace

int HoldUnshownAfterSetting(const QString& iniPath) {
    const QSettings ini(iniPath, QSettings::IniFormat);
    bool ok = false;
    // Text that is not a number, or a negative number, falls back to the default.
    const int raises = ini.value(QStringLiteral("Bidding/HoldUnshownAfter")).toString().trimmed().toInt(&ok);
    return ok && raises >= 0 ? raises : kDefaultHoldUnshownAfter;
}

UnshownHold& UnshownHold::instance() {
    static UnshownHold hold;
    return hold;
}

void UnshownHold::setAfter(int raises) {
    std::lock_guard guard(lock_);
    after_ = std::max(0, raises);
}

int UnshownHold::after() const {
    std::lock_guard guard(lock_);
    return after_;
}

void UnshownHold::shown(const QString& keywordId, const QString& device) {
    std::lock_guard guard(lock_);
    raises_.erase(Key(keywordId, device));
    held_.erase(Key(keywordId, device));
}

void UnshownHold::raised(const QString& keywordId, const QString& device) {
    std::lock_guard guard(lock_);
    ++raises_[Key(keywordId, device)];
    // A raise went out, so the key is no longer held.
    held_.erase(Key(keywordId, device));
}

bool UnshownHold::holds(const QString& keywordId, const QString& device, bool raise) {
    std::lock_guard guard(lock_);
    const QString key = Key(keywordId, device);
    const auto found = raises_.find(key);
    // An after_ of 0 never holds; with after_ 2, the third raise is held after two accepted ones.
    const bool holding = raise && after_ > 0 && found != raises_.end() && found->second >= after_;
    if (holding)
        held_.insert(key);
    else
        held_.erase(key);
    return holding;
}

int UnshownHold::raises(const QString& keywordId, const QString& device) const {
    std::lock_guard guard(lock_);
    const auto found = raises_.find(Key(keywordId, device));
    return found != raises_.end() ? found->second : 0;
}

bool UnshownHold::held(const QString& keywordId) const {
    std::lock_guard guard(lock_);
    const QString prefix = keywordId + u'|';
    // The set is ordered, so the first key not below "id|" is the only one to test; "123|x" does
    // not start with "12|".
    const auto it = held_.lower_bound(prefix);
    return it != held_.end() && it->startsWith(prefix);
}

void UnshownHold::reset() {
    std::lock_guard guard(lock_);
    after_ = kDefaultHoldUnshownAfter;
    raises_.clear();
    held_.clear();
}

}  // namespace velbrin
