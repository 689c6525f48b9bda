/*
 * Turns each alert into a JSON body and posts it from one worker thread. push serialises the alert
 * under lock_ and appends it to a bounded queue, dropping the oldest body when the queue is full.
 * run takes one body at a time, releases the lock for each POST and waits with doubling pauses
 * between failed tries. busy_ and the queue together tell flush when all is settled. stopping_,
 * set by the destructor, ends the worker's waits, its retries and, through keepGoing, a POST in
 * flight.
 */
#include "api/AlertWebhook.h"

#include "api/HttpRequest.h"
#include "common/Log.h"

#include <QSettings>
#include <QUrl>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace velbrin {

namespace {

std::string Utf8(const QString& text) {
    return text.toStdString();
}

void LogAlerts(const QString& text) {
    logw(text, LogChannel::Alerts);
}

// https anywhere; plain http only to a relay on this host, named by a loopback address (127.0.0.0/8,
// [::1]) or "localhost", which libcurl never looks up elsewhere.
bool WebhookAllowed(const QString& url) {
    // StrictMode refuses a malformed address instead of guessing at it.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QString host = parsed.host().toLower();
    if (host == QLatin1String("localhost") || host == QLatin1String("::1")) return true;
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    for (const QString& part : parts) {
        bool number = false;
        const int value = part.toInt(&number);
        if (!number || value < 0 || value > 255 || part.size() > 3) return false;
    }
    return parts.first() == QLatin1String("127");
}

}  // namespace

AlertSettings AlertSettings::Load(const QString& iniPath) {
    AlertSettings s;
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Alerts"));
    s.webhookUrl = ini.value(QStringLiteral("WebhookUrl")).toString().trimmed();
    bool ok = false;
    // A missing, non-numeric or negative value keeps the default: "15" gives 15, while "-3" or "x"
    // leaves it unchanged.
    const int minutes = ini.value(QStringLiteral("ThrottleMinutes")).toString().trimmed().toInt(&ok);
    if (ok && minutes >= 0) s.throttleMinutes = minutes;
    return s;
}

QByteArray AlertJson(const Alert& alert) {
    nlohmann::ordered_json body;
    body["account"] = Utf8(alert.account);
    body["kind"] = Utf8(AlertKindName(alert.kind));
    body["text"] = Utf8(alert.text);
    body["time"] = Utf8(alert.at.toOffsetFromUtc(alert.at.offsetFromUtc()).toString(Qt::ISODate));
    body["resolved"] = alert.resolved;
    // Invalid UTF-8 in the text is replaced rather than making dump throw.
    const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

AlertWebhook::AlertWebhook(QString url, WebhookOptions options)
    : url_(std::move(url)), options_(options), enabled_(WebhookAllowed(url_)) {
    // An empty address gets no log line and no worker.
    if (url_.isEmpty()) return;
    if (!enabled_) {
        // Alerts name the account and what it is doing: they travel encrypted or not at all.
        LogAlerts(QStringLiteral("[Alerts] WebhookUrl 는 https 주소만 사용합니다 - 웹훅 알림 사용 안함"));
        return;
    }
    worker_ = std::thread([this] { run(); });
}

AlertWebhook::~AlertWebhook() {
    {
        std::lock_guard guard(lock_);
        // Set under the lock so the worker's predicate waits and the keepGoing check both see it.
        stopping_ = true;
    }
    changed_.notify_all();
    // Joining waits for a POST in flight, which keepGoing cuts short.
    if (worker_.joinable()) worker_.join();
}

void AlertWebhook::push(const Alert& alert) {
    if (!enabled_) return;
    bool overflow = false;
    {
        std::lock_guard guard(lock_);
        if (stopping_) return;
        queue_.push_back(AlertJson(alert));
        // A limit below 1 still keeps one body, so with queueLimit 0 each push replaces the body
        // that was waiting.
        if (static_cast<int>(queue_.size()) > std::max(1, options_.queueLimit)) {
            queue_.pop_front();
            ++dropped_;
            overflow = true;
        }
    }
    changed_.notify_all();
    if (overflow) LogAlerts(QStringLiteral("웹훅 알림 대기열 초과 - 가장 오래된 알림을 버림"));
}

bool AlertWebhook::flush(std::chrono::milliseconds timeout) {
    if (!enabled_) return true;
    std::unique_lock guard(lock_);
    // A stop wakes the wait early, so the second test reports whether the work was really done.
    return changed_.wait_for(guard, timeout, [this] { return (queue_.empty() && !busy_) || stopping_; }) &&
           queue_.empty() && !busy_;
}

int AlertWebhook::sent() const {
    std::lock_guard guard(lock_);
    return sent_;
}

int AlertWebhook::dropped() const {
    std::lock_guard guard(lock_);
    return dropped_;
}

bool AlertWebhook::post(const QByteArray& body) {
    http::Request request;
    request.method = http::Method::Post;
    request.url = url_;
    request.jsonBody = QString::fromUtf8(body);
    request.accept = QByteArray("application/json");
    request.userAgent = QByteArray("Velbrin5 alerts");
    request.limits.deadlineSeconds = options_.deadlineSeconds;
    // libcurl polls this during the transfer, and it takes lock_, which is why run unlocks around
    // post.
    request.limits.keepGoing = [this] {
        std::lock_guard guard(lock_);
        return !stopping_;
    };
    const http::Exchange answer = http::PerformOnce(request);
    if (!answer.ok) LogAlerts(QStringLiteral("웹훅 알림 전송 실패: ") + answer.result);
    return answer.ok;
}

void AlertWebhook::run() {
    std::unique_lock guard(lock_);
    while (true) {
        changed_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        const QByteArray body = queue_.front();
        queue_.pop_front();
        busy_ = true;
        auto pause = options_.firstPause;
        bool delivered = false;
        // With attempts of 0 or fewer nothing is posted and the alert counts as dropped.
        for (int attempt = 1; attempt <= options_.attempts && !stopping_; ++attempt) {
            guard.unlock();
            delivered = post(body);
            guard.lock();
            // There is no pause after the last try; with the defaults the pauses are 2, 4, 8, 16
            // and 32 seconds, each capped at longestPause.
            if (delivered || attempt == options_.attempts) break;
            // The wait ends early when the program ends.
            changed_.wait_for(guard, pause, [this] { return stopping_; });
            pause = std::min(pause * 2, options_.longestPause);
        }
        if (delivered)
            ++sent_;
        else
            ++dropped_;
        busy_ = false;
        // A give-up caused by stopping is not logged.
        const bool gaveUp = !delivered && !stopping_;
        guard.unlock();
        changed_.notify_all();
        if (gaveUp)
            LogAlerts(QStringLiteral("웹훅 알림을 보내지 못해 버림 (%1번 시도)").arg(options_.attempts));
        guard.lock();
    }
}

std::shared_ptr<AlertWebhook> StartAlertWebhook(const QString& iniPath, int& sink) {
    // Zeroed first, so every early return leaves no sink handle.
    sink = 0;
    const AlertSettings settings = AlertSettings::Load(iniPath);
    AlertSource::instance().setThrottleMinutes(settings.throttleMinutes);
    if (settings.webhookUrl.isEmpty()) return nullptr;
    auto webhook = std::make_shared<AlertWebhook>(settings.webhookUrl);
    // A URL the constructor refused yields null, and no sink is added.
    if (!webhook->enabled()) return nullptr;
    // The sink may be called after the webhook's owner let it go: it holds it only while it pushes.
    sink =
        AlertSource::instance().addSink([target = std::weak_ptr<AlertWebhook>(webhook)](const Alert& alert) {
            if (const auto w = target.lock()) w->push(alert);
        });
    return webhook;
}

}  // namespace velbrin
