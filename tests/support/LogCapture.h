#pragma once
// Collects the activity log's lines (without their date-time stamp) while it lives; safe from any thread.
#include "common/Log.h"

#include <QString>
#include <QStringList>
#include <mutex>
#include <vector>

namespace velbrin::testing {

class LogCapture {
public:
    struct Line {
        int logMode;
        QString text;
    };

    LogCapture() {
        ActivityLog::instance().setSink([this](int logMode, const QString& line) {
            const qsizetype end = line.indexOf(QStringLiteral("] "));
            std::lock_guard lock(lock_);
            lines_.push_back({logMode, end < 0 ? line : line.mid(end + 2)});
        });
    }
    ~LogCapture() { ActivityLog::instance().setSink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const {
        std::lock_guard lock(lock_);
        return lines_;
    }
    // The texts written on one channel, in order.
    QStringList texts(int logMode = 0) const {
        QStringList out;
        for (const Line& l : lines())
            if (l.logMode == logMode) out.append(l.text);
        return out;
    }
    void clear() {
        std::lock_guard lock(lock_);
        lines_.clear();
    }

private:
    mutable std::mutex lock_;
    std::vector<Line> lines_;
};

}  // namespace velbrin::testing
