#pragma once
// The alerts' webhook: every alert as one JSON POST (account, kind, text, time, resolved) to the
// configured https address, sent by a worker of its own from a bounded queue and tried again with a
// growing pause when the receiver does not take it. Pushing never waits.
#include "common/Alerts.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace velbrin {

// The [Alerts] group of "Velbrin5.ini": WebhookUrl (empty: no webhook) and ThrottleMinutes.
struct AlertSettings {
    QString webhookUrl;
    int throttleMinutes = kDefaultAlertThrottleMinutes;
    static AlertSettings Load(const QString& iniPath);
};

// The JSON body of one alert: {"account","kind","text","time","resolved"}, time in ISO 8601 with offset.
QByteArray AlertJson(const Alert& alert);

struct WebhookOptions {
    int queueLimit = 100;                        // alerts waiting; past it the oldest is dropped
    int attempts = 6;                            // tries per alert, then it is dropped
    std::chrono::milliseconds firstPause{2000};  // pause after the first failure, doubled after each
    std::chrono::milliseconds longestPause{60000};
    long deadlineSeconds = 20;  // one POST, whole
};

class AlertWebhook {
  public:
    // Starts the sender; an address that is neither https nor http to a loopback address (a relay on this
    // host) is refused (logged) and nothing is ever sent.
    explicit AlertWebhook(QString url, WebhookOptions options = {});
    ~AlertWebhook();  // ends the sender; alerts still queued are dropped (flush first to send them)
    AlertWebhook(const AlertWebhook&) = delete;
    AlertWebhook& operator=(const AlertWebhook&) = delete;

    bool enabled() const { return enabled_; }
    void push(const Alert& alert);
    // Waits until every queued alert was sent or dropped; false when some are left after the timeout.
    bool flush(std::chrono::milliseconds timeout);
    // Posts sent and alerts dropped so far.
    int sent() const;
    int dropped() const;

  private:
    void run();
    bool post(const QByteArray& body);

    const QString url_;
    const WebhookOptions options_;
    const bool enabled_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<QByteArray> queue_;
    bool busy_ = false;  // a body is out of the queue and being sent
    bool stopping_ = false;
    int sent_ = 0, dropped_ = 0;
    std::thread worker_;
};

// The [Alerts] settings of the ini put in force: the throttle, and when an allowed address is set, a
// webhook that every alert goes to (null otherwise). The sink's handle, for AlertSource::removeSink, is
// stored in `sink` (0 without a webhook).
std::shared_ptr<AlertWebhook> StartAlertWebhook(const QString& iniPath, int& sink);

}  // namespace velbrin
