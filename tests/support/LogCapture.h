#pragma once
// Collects the activity log's lines (without their "[date-time] " stamp) while it lives; safe from any
// thread.
#include "common/Log.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <vector>

namespace velbrin::testing {

class LogCapture {
  public:
    static constexpr int AllChannels = -1;
    struct Line {
        int logMode;
        QString text;
    };

    LogCapture() {
        ActivityLog::instance().setSink([this](int logMode, const QString& line) {
            const qsizetype end = line.indexOf(QStringLiteral("] "));
            const QString text = end < 0 ? line : line.mid(end + 2);
            {
                std::lock_guard lock(lock_);
                lines_.push_back({logMode, text});
            }
            if (onLine) onLine(logMode, text);
        });
    }
    ~LogCapture() { ActivityLog::instance().setSink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const {
        std::lock_guard lock(lock_);
        return lines_;
    }
    // The texts written on one channel (or on all), in order.
    QStringList texts(int logMode = AllChannels) const {
        QStringList out;
        for (const Line& l : lines())
            if (logMode == AllChannels || l.logMode == logMode) out.append(l.text);
        return out;
    }
    QStringList texts(LogChannel channel) const { return texts(static_cast<int>(channel)); }
    int count(int logMode, const QString& text) const { return static_cast<int>(texts(logMode).count(text)); }
    int count(LogChannel channel, const QString& text) const {
        return count(static_cast<int>(channel), text);
    }
    // True when a line of any channel holds the fragment.
    bool contains(const QString& fragment) const {
        for (const Line& l : lines())
            if (l.text.contains(fragment)) return true;
        return false;
    }
    void clear() {
        std::lock_guard lock(lock_);
        lines_.clear();
    }

    // Called on the writing thread with every line, after it is kept; set it before the code under test
    // runs.
    std::function<void(int logMode, const QString& text)> onLine;

  private:
    mutable std::mutex lock_;
    std::vector<Line> lines_;
};

}  // namespace velbrin::testing
