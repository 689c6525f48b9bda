#pragma once
// The metrics address of the window and of the headless runs: the [Metrics] group of "Velbrin5.ini"
// (Listen: "host:port", empty by default, no server; PerKeyword: rank, target and bid of every keyword).
// The server answers scrapes on its own threads from a snapshot of the counts: it never waits for a loop
// and a loop or the UI thread never waits for it.
#include <QString>
#include <memory>

namespace velbrin::metrics {

struct MetricsSettings {
    QString listen;  // empty: no metrics
    bool perKeyword = false;
};

MetricsSettings ReadMetricsSettings(const QString& iniPath);

class MetricsServer {
  public:
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;
    // The port it listens on (the one chosen when the setting named port 0).
    int port() const { return port_; }

  private:
    friend std::unique_ptr<MetricsServer> StartMetricsServer(const MetricsSettings& settings);
    // The server of the data folder's "Velbrin5.ini", as the window and the headless runs start it.
    std::unique_ptr<MetricsServer> StartMetricsForDataFolder(const QString& dataFolder);
    MetricsServer() = default;
    struct Parts;
    std::unique_ptr<Parts> parts_;
    int port_ = 0;
};

// Serves /metrics at the setting's address and logs where; none (logged) when Listen is empty or the
// address cannot be bound.
std::unique_ptr<MetricsServer> StartMetricsServer(const MetricsSettings& settings);
// The server of the data folder's "Velbrin5.ini", as the window and the headless runs start it.
std::unique_ptr<MetricsServer> StartMetricsForDataFolder(const QString& dataFolder);

}  // namespace velbrin::metrics
