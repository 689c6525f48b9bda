#pragma once
// The campaign and ad group chosen on the one-group page: the window's selection, which the loop handlers
// read. The UI thread writes them; the loop threads read them at the start of every cycle, so each is one
// guarded text.
#include <QString>
#include <mutex>

namespace velbrin {

class SharedText {
  public:
    QString get() const {
        std::lock_guard lock(lock_);
        return text_;
    }
    void set(const QString& text) {
        std::lock_guard lock(lock_);
        text_ = text;
    }

  private:
    mutable std::mutex lock_;
    QString text_;
};

inline SharedText global_CampaignId;    // id of the chosen campaign
inline SharedText globla_camName;       // campaign combo text at the moment of the choice
inline SharedText global_nccAdgroupId;  // id of the chosen ad group
inline SharedText globla_groupName;     // name of the chosen ad group

}  // namespace velbrin
