#include "launcher/Download.h"

#include "api/HttpRequest.h"

#include <curl/curl.h>
#include <QIODevice>

namespace velbrin::launcher {

DownloadResult DownloadToDevice(const QString& url, QIODevice& out, qint64 maxBytes,
                                const DownloadEvents& events) {
    DownloadResult result;
    QString stop;  // why the sink ended the transfer
    bool begun = false;
    qint64 announced = -1;
    http::Request request;
    request.url = url;
    request.accept = QByteArray(kDownloadAccept);
    request.userAgent = QByteArray("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
    request.cookies = true;
    request.bodySink = [&](const char* data, qsizetype size, qint64 expected) {
        if (!begun) {
            begun = true;
            announced = expected;
            if (expected > maxBytes) {
                stop = QStringLiteral("the file is larger than %1 bytes").arg(maxBytes);
                return false;
            }
            if (events.begin) events.begin(expected);
        }
        if (result.received + size > maxBytes) {
            stop = QStringLiteral("the file is larger than %1 bytes").arg(maxBytes);
            return false;
        }
        if (out.write(data, size) != size) {
            stop = QStringLiteral("cannot write the file: ") + out.errorString();
            return false;
        }
        result.received += size;
        if (events.work) events.work(result.received);
        return true;
    };
    const http::Exchange exchange = http::PerformOnce(request);
    if (!stop.isEmpty()) {
        result.error = stop;
        return result;
    }
    if (!exchange.ok) {
        result.error = exchange.result.mid(QStringLiteral("Error: ").size());
        return result;
    }
    if (announced >= 0 && result.received != announced) {
        result.error = QStringLiteral("%1 of %2 bytes received").arg(result.received).arg(announced);
        return result;
    }
    if (!begun && events.begin) events.begin(0);  // an empty file: the events still run
    result.ok = true;
    return result;
}

}  // namespace velbrin::launcher
