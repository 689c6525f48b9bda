/*
 * Starts an optional Prometheus HTTP endpoint from the "Metrics" section of an INI file. A
 * CountsCollectable adapts CollectCounts to prometheus-cpp, so each scrape reads fresh counts.
 * Parts owns that collectable and the Exposer. Starting also switches per-keyword counting in
 * RunCounts to the setting. When no address is set or it cannot be opened, no server is returned.
 */
#include "metrics/MetricsServer.h"

#include "common/Log.h"
#include "common/RunCounts.h"
#include "metrics/CountsCollector.h"

#include <prometheus/collectable.h>
#include <prometheus/exposer.h>
#include <prometheus/metric_family.h>

#include <QDir>
#include <QSettings>
#include <exception>

namespace velbrin::metrics {

namespace {

class CountsCollectable : public prometheus::Collectable {
  public:
    std::vector<prometheus::MetricFamily> Collect() const override { return CollectCounts(); }
};

}  // namespace

// Parts keeps the registered collectable owned for as long as the server exists.
struct MetricsServer::Parts {
    std::shared_ptr<CountsCollectable> counts = std::make_shared<CountsCollectable>();
    std::unique_ptr<prometheus::Exposer> exposer;
};

// Defaulted here, where Parts is a complete type, so the unique_ptr can destroy it.
MetricsServer::~MetricsServer() = default;

MetricsSettings ReadMetricsSettings(const QString& iniPath) {
    const QSettings ini(iniPath, QSettings::IniFormat);
    MetricsSettings s;
    // Surrounding spaces are trimmed, and an empty or absent Listen leaves metrics off.
    s.listen = ini.value(QStringLiteral("Metrics/Listen")).toString().trimmed();
    s.perKeyword = ini.value(QStringLiteral("Metrics/PerKeyword"), false).toBool();
    return s;
}

std::unique_ptr<MetricsServer> StartMetricsServer(const MetricsSettings& settings) {
    if (settings.listen.isEmpty()) return nullptr;
    std::unique_ptr<MetricsServer> server(new MetricsServer);
    server->parts_ = std::make_unique<MetricsServer::Parts>();
    try {
        // One serving thread: scrapes are rare and each reads one snapshot.
        server->parts_->exposer = std::make_unique<prometheus::Exposer>(settings.listen.toStdString(), 1);
    } catch (const std::exception& e) {
        logw(QStringLiteral("[Metrics] Listen %1 - 메트릭 주소를 열 수 없음: %2")
                 .arg(settings.listen, QString::fromUtf8(e.what())),
             LogChannel::Main);
        return nullptr;
    }
    server->parts_->exposer->RegisterCollectable(server->parts_->counts);
    const auto ports = server->parts_->exposer->GetListeningPorts();
    // GetListeningPorts reports the actual port, which matters when the listen address asks for
    // port 0.
    server->port_ = ports.empty() ? 0 : ports.front();
    // Keyword counting is switched only when a server actually starts.
    RunCounts::instance().setKeywordsWanted(settings.perKeyword);
    const QString host = settings.listen.section(QLatin1Char(':'), 0, -2);
    logw(QStringLiteral("metrics: http://%1:%2/metrics").arg(host).arg(server->port_), LogChannel::Main);
    return server;
}

std::unique_ptr<MetricsServer> StartMetricsForDataFolder(const QString& dataFolder) {
    // The settings come from "Velbrin5.ini" inside the data folder.
    return StartMetricsServer(ReadMetricsSettings(QDir(dataFolder).filePath(QStringLiteral("Velbrin5.ini"))));
}

}  // namespace velbrin::metrics
