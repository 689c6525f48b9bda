/*
 * Builds the set of service addresses from the built-in defaults, a sandbox base or the INI file,
 * and keeps one process-wide copy behind a mutex. Load starts from the defaults or from
 * ForSandbox, then overrides each key the file holds. It writes every missing key back with the
 * value in use, so the file shows what can be set. CurrentEndpoints and SetCurrentEndpoints copy
 * the whole struct under the lock, so a reader never sees a half-set value.
 */
#include "common/Endpoints.h"

#include <algorithm>

#include <QSettings>
#include <mutex>

namespace velbrin {

namespace {
std::mutex g_lock;
Endpoints g_current;
}  // namespace

Endpoints Endpoints::ForSandbox(const QString& base) {
    Endpoints e;
    QString b = base;
    while (b.endsWith(QLatin1Char('/'))) b.chop(1);
    e.AdCenterHomeUrl = b;
    e.AdManageApiBase = b;
    e.AdAuthApiBase = b;
    e.AdGatewayApiBase = b;
    e.MemberLoginUrl = b + QStringLiteral("/nidlogin.login");
    e.VendorNewsUrl = b + QStringLiteral("/vendor/news");
    e.VendorVersionInfoUrl = b + QStringLiteral("/vendor/version");
    e.VendorRegionCodeUrl = b + QStringLiteral("/vendor/region");
    // The sandbox answers at once unless its limit is set: a test or bench that sets it sets the budget
    // too. The program keeps its configured budget against a sandbox (EndpointsFor, Load).
    e.RequestsPerSecond = 0;
    return e;
}

Endpoints Endpoints::Load(const QString& iniPath) {
    QSettings ini(iniPath, QSettings::IniFormat);
    Endpoints e;
    ini.beginGroup(QStringLiteral("Endpoints"));
    const QString sandbox = ini.value(QStringLiteral("Sandbox")).toString();
    // The sandbox is applied first, and the loop below then skips the address keys, so no single
    // address can point back at a real service.
    if (!sandbox.isEmpty()) e = ForSandbox(sandbox);
    struct Field {
        const char* key;
        QString* value;
    };
    const Field fields[] = {{"AdCenterHomeUrl", &e.AdCenterHomeUrl},
                            {"AdManageApiBase", &e.AdManageApiBase},
                            {"AdAuthApiBase", &e.AdAuthApiBase},
                            {"AdGatewayApiBase", &e.AdGatewayApiBase},
                            {"MemberLoginUrl", &e.MemberLoginUrl},
                            {"VendorNewsUrl", &e.VendorNewsUrl},
                            {"VendorVersionInfoUrl", &e.VendorVersionInfoUrl},
                            {"VendorRegionCodeUrl", &e.VendorRegionCodeUrl},
                            {"CaFile", &e.CaFile}};
    for (const Field& f : fields) {
        const QString key = QString::fromLatin1(f.key);
        if (!sandbox.isEmpty() && f.value != &e.CaFile) continue;  // the sandbox replaces every address
        if (ini.contains(key))
            *f.value = ini.value(key).toString();
        else
            ini.setValue(key, *f.value);  // show the user what can be set
    }
    // An empty Sandbox key is written so the user sees the option; empty means no sandbox.
    if (!ini.contains(QStringLiteral("Sandbox"))) ini.setValue(QStringLiteral("Sandbox"), QString());
    const QString timeout = QStringLiteral("ConnectTimeoutSeconds");
    if (ini.contains(timeout))
        e.ConnectTimeoutSeconds = ini.value(timeout).toInt();
    else
        ini.setValue(timeout, e.ConnectTimeoutSeconds);
    ini.endGroup();
    const QString reuse = QStringLiteral("Network/ReuseConnections");
    if (ini.contains(reuse))
        e.ReuseConnections = ini.value(reuse).toBool();
    else
        ini.setValue(reuse, e.ReuseConnections);
    const QString budget = QStringLiteral("Network/RequestsPerSecond");
    bool numeric = false;
    // Read before the contains check: a missing key leaves numeric false, and a value such as
    // "abc" or -1 keeps the default.
    const double perSecond = ini.value(budget).toDouble(&numeric);
    // Reset to the plain default even after ForSandbox set 0, so a configured sandbox run stays
    // under the budget unless the file sets one.
    e.RequestsPerSecond = Endpoints().RequestsPerSecond;
    if (!ini.contains(budget))
        ini.setValue(budget, e.RequestsPerSecond);
    else if (numeric && perSecond >= 0)
        e.RequestsPerSecond = perSecond;  // anything else keeps the default: a typo must not lift the budget
    const QString concurrency = QStringLiteral("Network/Concurrency");
    // numeric is reused here: "0" or a negative value keeps 1, and 100 is capped to
    // kMaxConcurrency (32).
    const int ahead = ini.value(concurrency).toInt(&numeric);
    if (!ini.contains(concurrency))
        ini.setValue(concurrency, e.Concurrency);
    else if (numeric && ahead >= 1)
        e.Concurrency = std::min(ahead, Endpoints::kMaxConcurrency);
    const QString batch = QStringLiteral("Network/BatchBids");
    if (ini.contains(batch))
        e.BatchBids = ini.value(batch).toBool();
    else
        ini.setValue(batch, e.BatchBids);
    return e;
}

Endpoints CurrentEndpoints() {
    std::lock_guard lock(g_lock);
    return g_current;
}

void SetCurrentEndpoints(const Endpoints& endpoints) {
    std::lock_guard lock(g_lock);
    g_current = endpoints;
}

}  // namespace velbrin
