#pragma once
// The latest campaign, ad-group and keyword lists, shared by the UI thread and the loop threads.
// A list is replaced whole; readers take a snapshot, so a reader never sees a list half replaced.
#include "api/AdRecords.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace velbrin {

template <typename T>
class SharedRecords {
  public:
    using List = std::vector<T>;

    void replace(List items) {
        auto fresh = std::make_shared<const List>(std::move(items));
        std::lock_guard lock(lock_);
        items_ = std::move(fresh);
    }
    void clear() { replace({}); }

    // The list as it is now; stays valid and unchanged while the holder keeps it.
    std::shared_ptr<const List> snapshot() const {
        std::lock_guard lock(lock_);
        return items_;
    }
    std::size_t size() const { return snapshot()->size(); }
    bool empty() const { return size() == 0; }
    // A copy of element i, or nothing when i is out of range.
    std::optional<T> at(std::size_t i) const {
        auto list = snapshot();
        if (i >= list->size()) return std::nullopt;
        return (*list)[i];
    }
    // Index and copy of the first element that matches.
    std::optional<std::pair<std::size_t, T>> findFirst(const std::function<bool(const T&)>& match) const {
        auto list = snapshot();
        for (std::size_t i = 0; i < list->size(); ++i)
            if (match((*list)[i])) return std::pair<std::size_t, T>(i, (*list)[i]);
        return std::nullopt;
    }

  private:
    mutable std::mutex lock_;
    std::shared_ptr<const List> items_ = std::make_shared<const List>();
};

inline SharedRecords<TCampaignData> CampaignDataArray;
inline SharedRecords<TAdgroupData> AdgroupDataArray;
inline SharedRecords<TKeywordRecord> KeywordDataArray;

}  // namespace velbrin
