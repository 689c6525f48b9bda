#pragma once
// Finds the own ad in one impression-preview answer.
#include "common/Log.h"

#include <QString>

namespace velbrin {

inline constexpr int kCaptchaRank = -4;    // the preview asked for a captcha
inline constexpr int kRetryAnswer = -400;  // the answer could not be read; ask again

struct OwnAdRank {
    int rank = 0;     // 1-based position, 0 not shown or unreadable, -4 captcha
    int adCount = 0;  // elements of the answer
    int retry = 0;    // 0: no retry

    // Whether the answer told something: a list of ads or a captcha demand. An unreadable answer also
    // gives rank 0, but that 0 says nothing about the own ad.
    bool answered() const { return retry == 0 || rank == kCaptchaRank; }
};

// previousRetry is the indicator of the attempt before; a captcha answer keeps it. quiet: no log lines
// (a check asked ahead logs them when its keyword's turn comes).
OwnAdRank FindOwnAdRank(const QString& answer, const QString& host, LogChannel logMode, int previousRetry = 0,
                        bool quiet = false);

}  // namespace velbrin
