#pragma once
// Collects the log lines written during a test, without their date-time prefix.
#include "common/Log.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace velbrin::test {

class LogCapture {
  public:
    LogCapture() {
        ActivityLog::instance().setSink([this](int channel, const QString& line) {
            const qsizetype end = line.indexOf(QStringLiteral("] "));
            const QString text = end < 0 ? line : line.mid(end + 2);
            {
                std::lock_guard lock(lock_);
                lines_.emplace_back(channel, text);
            }
            if (onLine) onLine(channel, text);
        });
    }
    ~LogCapture() { ActivityLog::instance().setSink({}); }

    std::vector<std::pair<int, QString>> all() const {
        std::lock_guard lock(lock_);
        return lines_;
    }
    QStringList on(int channel) const {
        QStringList out;
        for (const auto& [c, text] : all())
            if (c == channel) out.append(text);
        return out;
    }
    int count(int channel, const QString& text) const { return static_cast<int>(on(channel).count(text)); }
    bool any(const QString& fragment) const {
        for (const auto& [c, text] : all())
            if (text.contains(fragment)) return true;
        return false;
    }
    // Called on the writing thread with every line, after it is kept; set it before the code under test runs.
    std::function<void(int channel, const QString& text)> onLine;

    void clear() {
        std::lock_guard lock(lock_);
        lines_.clear();
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::pair<int, QString>> lines_;
};

}  // namespace velbrin::test
