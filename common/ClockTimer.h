#pragma once
// A repeating timer of the window that follows the program's clock: under the system clock it is a
// QTimer; under a clock that keeps its own time, that clock fires it as its time passes the due tick.
// The clock is the one in use when the timer starts.
#include <QObject>
#include <QTimer>

namespace velbrin {

class Clock;

class ClockTimer : public QObject {
    Q_OBJECT
  public:
    explicit ClockTimer(QObject* parent = nullptr);
    ~ClockTimer() override;

    void setInterval(int ms);
    int interval() const { return interval_; }
    // Starts, or starts again from now, ticking every interval.
    void start();
    void start(int ms);
    void stop();
    bool isActive() const { return timer_.isActive() || drivenBy_ != nullptr; }

  Q_SIGNALS:
    void timeout();

  private:
    friend class ManualClock;
    QTimer timer_;
    int interval_ = 0;
    Clock* drivenBy_ = nullptr;  // the clock that runs it while it is active under one
};

}  // namespace velbrin
