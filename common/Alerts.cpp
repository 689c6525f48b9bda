/*
 * Turns conditions into alerts for subscribed sinks, keeping one state per kind and account in
 * AlertSource. raise() sends unless the throttle holds it back, resolve() sends "resolved" only
 * for an episode whose raise went out, and both deliver under order_ so that sinks see them in
 * state order. The free functions scrub secrets from the text and use the signed-in login id.
 * NoteLoopRestart keeps restart times per loop to raise or resolve LoopRestarts.
 */
#include "common/Alerts.h"

#include "common/Clock.h"
#include "common/OutsideText.h"
#include "common/SessionCredentials.h"

#include <algorithm>
#include <deque>

namespace velbrin {

namespace {

constexpr std::int64_t kMinuteMs = 60000;
constexpr qsizetype kAlertTextMax = 1000;
const QString kAlertSecretMark = QStringLiteral("[hidden]");

std::int64_t NowMs() {
    return CurrentClock().now().toMSecsSinceEpoch();
}

// The watchdog's restarts per loop within the window, for NoteLoopRestart.
struct RestartLog {
    std::mutex lock;
    std::map<QString, std::deque<std::int64_t>> restarts;
};

RestartLog& Restarts() {
    static RestartLog log;
    return log;
}

// An alert leaves the machine (webhook, desktop): a session value that slipped into its text is replaced
// by a mark that keeps none of its characters (not even the log's first four), and the password, of
// whatever length, never goes out at all. The text is then made one bounded line.
QString ForAlert(QString text) {
    const SessionCredentials& store = SessionCredentials::instance();
    const SessionSnapshot session = store.Snapshot();
    const QString password = store.login_pw();
    // The password is replaced at any length, even a single character.
    if (!password.isEmpty()) text.replace(password, kAlertSecretMark);
    for (const QString& secret :
         {store.naver_token(), store.naver_refreshToken(), session.authorization, session.cookie})
        if (secret.size() >= 4) text.replace(secret, kAlertSecretMark);
    return OutsideText(text, kAlertTextMax);
}

}  // namespace

QString AlertKindName(AlertKind kind) {
    switch (kind) {
        case AlertKind::CaptchaPause:
            return QStringLiteral("captcha");
        case AlertKind::SignInWaiting:
            return QStringLiteral("sign-in");
        case AlertKind::RefreshFailed:
            return QStringLiteral("session-refresh");
        case AlertKind::BalanceFloor:
            return QStringLiteral("balance-floor");
        case AlertKind::BzLeftOff:
            return QStringLiteral("bz-left-off");
        case AlertKind::LoopRestarts:
            return QStringLiteral("loop-restarts");
        case AlertKind::BidsRefused:
            return QStringLiteral("bids-refused");
        case AlertKind::ReleaseRefused:
            return QStringLiteral("release-refused");
        case AlertKind::UpdateStale:
            return QStringLiteral("update-stale");
        case AlertKind::PausedElsewhere:
            return QStringLiteral("paused-elsewhere");
        case AlertKind::UnshownRising:
            return QStringLiteral("unshown-rising");
    }
    // Reached only for a value outside the listed enumerators.
    return QStringLiteral("unknown");
}

AlertSource& AlertSource::instance() {
    static AlertSource source;
    return source;
}

int AlertSource::addSink(Sink sink) {
    std::lock_guard guard(lock_);
    const int handle = nextHandle_++;
    // Sinks are held by shared_ptr, so one removed during a delivery stays alive until that
    // delivery ends.
    sinks_.emplace_back(handle, std::make_shared<const Sink>(std::move(sink)));
    return handle;
}

void AlertSource::removeSink(int handle) {
    std::lock_guard guard(lock_);
    std::erase_if(sinks_, [handle](const auto& s) { return s.first == handle; });
}

void AlertSource::setThrottleMinutes(int minutes) {
    std::lock_guard guard(lock_);
    throttleMinutes_ = std::max(0, minutes);
}

int AlertSource::throttleMinutes() const {
    std::lock_guard guard(lock_);
    return throttleMinutes_;
}

void AlertSource::raise(AlertKind kind, const QString& account, const QString& text) {
    const std::int64_t now = NowMs();
    // order_ is taken before lock_ and kept through deliver, so a raise and a resolve on two
    // threads reach the sinks in the order their states changed.
    const std::lock_guard inOrder(order_);
    {
        std::lock_guard guard(lock_);
        State& s = states_[{kind, account}];
        // Active is set even when throttled, so active() lists it and resolve() ends the episode.
        s.active = true;
        // With a 15-minute throttle, a raise sent at minute 0, a resolve at 5, a raise at 10 is
        // held back, and the resolve at 12 then sends nothing because sent is false.
        if (s.lastSentMs && now - *s.lastSentMs < throttleMinutes_ * kMinuteMs) return;
        s.lastSentMs = now;
        s.sent = true;
        s.text = text;
    }
    deliver({account, kind, text, CurrentClock().now(), false});
}

void AlertSource::resolve(AlertKind kind, const QString& account) {
    QString text;
    const std::lock_guard inOrder(order_);
    {
        std::lock_guard guard(lock_);
        const auto found = states_.find({kind, account});
        if (found == states_.end() || !found->second.active) return;
        State& s = found->second;
        s.active = false;
        if (!s.sent) return;  // its raise was held back: nothing to call off
        s.sent = false;
        text = s.text;
    }
    deliver({account, kind, text, CurrentClock().now(), true});
}

std::vector<std::pair<AlertKind, QString>> AlertSource::active() const {
    std::lock_guard guard(lock_);
    std::vector<std::pair<AlertKind, QString>> out;
    for (const auto& [key, state] : states_)
        if (state.active) out.push_back(key);
    return out;
}

// The sinks are copied under lock_ and called without it, so a sink may add or remove sinks or
// raise in turn.
void AlertSource::deliver(const Alert& alert) {
    std::vector<std::shared_ptr<const Sink>> sinks;
    {
        std::lock_guard guard(lock_);
        last_ = alert;
        for (const auto& s : sinks_) sinks.push_back(s.second);
    }
    for (const auto& sink : sinks) (*sink)(alert);
}

std::optional<Alert> AlertSource::last() const {
    std::lock_guard guard(lock_);
    return last_;
}

void AlertSource::reset() {
    {
        std::lock_guard guard(lock_);
        states_.clear();
        sinks_.clear();
        throttleMinutes_ = kDefaultAlertThrottleMinutes;
        last_.reset();
    }
    // The restart log has its own lock, taken after lock_ is released.
    std::lock_guard guard(Restarts().lock);
    Restarts().restarts.clear();
}

void RaiseAlert(AlertKind kind, const QString& text) {
    const SessionCredentials& store = SessionCredentials::instance();
    // Only the raise text is scrubbed; a resolve reuses the stored, already scrubbed text.
    AlertSource::instance().raise(kind, store.login_id(), ForAlert(text));
}

void ResolveAlert(AlertKind kind) {
    AlertSource::instance().resolve(kind, SessionCredentials::instance().login_id());
}

void AlertWhile(AlertKind kind, bool on, const QString& text) {
    if (on)
        RaiseAlert(kind, text);
    else
        ResolveAlert(kind);
}

void NoteLoopRestart(const QString& loop, bool restarted) {
    const std::int64_t now = NowMs();
    // Times at or before since, the window's start, are dropped from every loop, not only this
    // one.
    const std::int64_t since = now - kRestartWindowMinutes * kMinuteMs;
    qsizetype count = 0;
    bool anyRecent = false;
    {
        RestartLog& log = Restarts();
        std::lock_guard guard(log.lock);
        if (restarted) log.restarts[loop].push_back(now);
        for (auto& [name, times] : log.restarts) {
            while (!times.empty() && times.front() <= since) times.pop_front();
            anyRecent = anyRecent || !times.empty();
        }
        // Indexing creates an empty entry for a loop never restarted, which counts 0.
        count = static_cast<qsizetype>(log.restarts[loop].size());
    }
    // Restarts at minutes 0, 10 and 20 raise on the third; the alert resolves only once no loop
    // has a restart left in the window.
    if (restarted && count >= kRestartsToAlert)
        RaiseAlert(AlertKind::LoopRestarts,
                   QStringLiteral("%1 이(가) %2분 안에 %3번 강제 종료되어 다시 실행됨")
                       .arg(loop, QString::number(kRestartWindowMinutes), QString::number(count)));
    else if (!anyRecent)
        ResolveAlert(AlertKind::LoopRestarts);
}

}  // namespace velbrin
