#pragma once
// The text boxes of the window that are read as whole numbers, with the range each one means. A text
// that is no whole number of its range is named in the log: which box, what it holds, what it takes.
#include "app/model/Control.h"
#include "common/Log.h"

#include <QString>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace velbrin {

struct NumberRange {
    std::int64_t low, high;
};

// The box's number when its text (blanks around it aside) is an optional '-' and ASCII digits within
// the range; nothing otherwise ("", "１２", "삼", "7x", a number out of range).
std::optional<std::int64_t> NumberIn(const QString& text, NumberRange range);

// "입력값 오류 - NAME(LABEL) [TEXT]: LOW ~ HIGH 사이의 정수를 입력하세요"
QString NumberBoxRefusal(const Control& box, const QString& text, NumberRange range);

// Checks a box against its range; a bad text is logged on the channel once, until the box holds
// another text. Thread-safe: the loops' settings snapshots check from their threads.
class NumberBoxWatch {
  public:
    bool accepts(const Control& box, NumberRange range, LogChannel logMode);

  private:
    std::mutex lock_;
    std::map<std::pair<QString, LogChannel>, QString> reported_;  // (box, channel) -> the bad text logged
};

// The ranges of the window's number boxes.
namespace Ranges {
inline constexpr NumberRange Hour{0, 24};
inline constexpr NumberRange Seconds{0, 86400};
inline constexpr NumberRange Minutes{0, 1440};
inline constexpr NumberRange Won{-999'999'999'999, 999'999'999'999};  // balances and the floor
inline constexpr NumberRange Spend{0, 999'999'999'999};
inline constexpr NumberRange Rank{1, 15};
inline constexpr NumberRange Bid{0, 100000};
inline constexpr NumberRange Step{0, 500};
inline constexpr NumberRange Count{0, 1000};
}  // namespace Ranges

}  // namespace velbrin
