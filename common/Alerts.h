#pragma once
// Alerts: the states the user must act on (a captcha pausing the pass, a sign-in waiting for the user,
// the balance under the floor, ...), raised where the condition is found and resolved where it ends.
// Each goes to the subscribers (the webhook, the desktop) at most once per kind and account within the
// throttle, and its end once as "resolved". Raising never waits: subscribers queue or post.
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace velbrin {

enum class AlertKind {
    CaptchaPause,     // the preview demands a captcha: the pass waits
    SignInWaiting,    // the sign-in waited its whole limit for a session: the user must sign in
    RefreshFailed,    // the session could not be renewed
    BalanceFloor,     // the balance is under the floor: the loops idle
    BzLeftOff,        // keywords BZ switched off could not be switched on again
    LoopRestarts,     // the watchdog restarts a loop again and again
    BidsRefused,      // the ad centre refused a bid
    ReleaseRefused,   // the updater refused a release
    UpdateStale,      // the updater has not installed or confirmed the current release for days
    PausedElsewhere,  // a keyword BZ had off was paused by another hand: it stays off
    UnshownRising,    // a keyword stays unshown while its bid keeps rising
};

// The kind's name in the webhook ("captcha", "sign-in", ...).
QString AlertKindName(AlertKind kind);

struct Alert {
    QString account;  // the signed-in login id (empty: none, as in the launcher)
    AlertKind kind = AlertKind::CaptchaPause;
    QString text;
    QDateTime at;
    bool resolved = false;
};

inline constexpr int kDefaultAlertThrottleMinutes = 15;

class AlertSource {
  public:
    using Sink = std::function<void(const Alert& alert)>;

    static AlertSource& instance();

    // Subscribers are called on the raising thread and must not block. Returns the handle to remove.
    int addSink(Sink sink);
    void removeSink(int handle);

    void setThrottleMinutes(int minutes);
    int throttleMinutes() const;

    // The condition holds: sent unless one of this kind and account went out within the throttle.
    void raise(AlertKind kind, const QString& account, const QString& text);
    // The condition ended: "resolved" goes out once, when its raise went out.
    void resolve(AlertKind kind, const QString& account);
    // The kinds raised and not resolved, with their account, whether sent or held back by the throttle.
    std::vector<std::pair<AlertKind, QString>> active() const;
    // The last alert sent (raised or resolved).
    std::optional<Alert> last() const;
    // Everything forgotten, sinks too (tests).
    void reset();

  private:
    AlertSource() = default;
    struct State {
        bool active = false;
        bool sent = false;  // this episode's raise went out
        std::optional<std::int64_t> lastSentMs;
        QString text;
    };
    void deliver(const Alert& alert);

    mutable std::mutex lock_;
    // Held from a state change through its delivery, so that the sinks see a raise and a resolve from
    // two threads in the order the states changed (recursive: a sink may raise in turn).
    std::recursive_mutex order_;
    std::map<std::pair<AlertKind, QString>, State> states_;
    std::vector<std::pair<int, std::shared_ptr<const Sink>>> sinks_;
    int nextHandle_ = 1;
    int throttleMinutes_ = kDefaultAlertThrottleMinutes;
    std::optional<Alert> last_;
};

// The calls at the places a condition is found, for the signed-in account.
void RaiseAlert(AlertKind kind, const QString& text);
void ResolveAlert(AlertKind kind);
// Raised while `on`, resolved once it is not.
void AlertWhile(AlertKind kind, bool on, const QString& text);
// The watchdog's look at one loop: restarted now or not. kRestartsToAlert restarts within
// kRestartWindowMinutes raise LoopRestarts; it resolves once no loop was restarted within the window.
inline constexpr int kRestartsToAlert = 3;
inline constexpr int kRestartWindowMinutes = 30;
void NoteLoopRestart(const QString& loop, bool restarted);

}  // namespace velbrin
