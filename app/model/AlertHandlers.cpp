// The alerts of the window: the throttle and the webhook from the data folder's settings.
#include "api/AlertWebhook.h"
#include "app/model/TForm3.h"
#include "common/Log.h"

#include <QDir>
#include <chrono>

namespace velbrin {

void TForm3::StartAlerts() {
    if (webhook_ || dataFolder_.isEmpty()) return;
    webhook_ = StartAlertWebhook(QDir(dataFolder_).filePath(QStringLiteral("Velbrin5.ini")), webhookSink_);
}

void TForm3::FlushAlerts() {
    constexpr auto kExitFlush = std::chrono::seconds(5);
    if (webhook_ && !webhook_->flush(kExitFlush))
        logw(QStringLiteral("웹훅 알림 전송 대기 시간 초과 - 남은 알림은 보내지 않습니다"),
             LogChannel::Alerts);
}

}  // namespace velbrin
