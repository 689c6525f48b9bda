/*
 * Fetches over HTTP with http::PerformOnce in two forms: a capped in-memory read of the version
 * answer, and a download streamed to a QIODevice as each piece arrives. Both do their checks
 * inside the body sink, which returns false to end the transfer. Afterwards each reads the outcome
 * from variables the sink set, because the exchange alone does not say why a transfer stopped.
 */
#include "launcher/Download.h"

#include "api/FailedAnswer.h"
#include "api/HttpRequest.h"

#include <curl/curl.h>
#include <QFileDevice>
#include <QIODevice>
#include <exception>

namespace velbrin::launcher {

QString VersionAnswer(const QString& url, const http::Limits& limits) {
    http::Request request;
    request.url = url;
    request.authorization = QString();
    request.cookie = QString();
    request.limits = limits;
    // Read to a cap: the answer is three short fields, and whatever sends it decides its length.
    QByteArray body;
    bool tooLong = false;
    request.bodySink = [&](const char* data, qsizetype size, qint64) {
        // The sum includes this piece, so with the 4096-byte cap and 4000 bytes already held, a
        // 200-byte piece is rejected and none of it is kept.
        tooLong = body.size() + size > kMaxVersionAnswerBytes;
        if (!tooLong) body.append(data, size);
        return !tooLong;
    };
    try {
        const http::Exchange exchange = http::PerformOnce(request);
        // Checked first, so a body cut off at the cap is reported as too long whatever the
        // exchange says.
        if (tooLong)
            return FailedAnswer(
                QStringLiteral("the version answer is longer than %1 bytes").arg(kMaxVersionAnswerBytes));
        if (!exchange.ok) return exchange.result;
        QString contentType;
        // Header names are matched case-insensitively; mid(13) skips the 13 characters of
        // "content-type:", and trimming drops the space after them.
        for (const QString& line : exchange.headerLines)
            if (line.startsWith(QLatin1String("content-type:"), Qt::CaseInsensitive))
                contentType = line.mid(13).trimmed();
        return http::DecodeBody(body, contentType);
    } catch (const std::exception& e) {
        return FailedAnswer(QString::fromUtf8(e.what()));
    }
}

DownloadResult DownloadToDevice(const QString& url, QIODevice& out, qint64 maxBytes,
                                const DownloadEvents& events, const http::Limits& limits) {
    DownloadResult result;
    QString stop;  // why the sink ended the transfer
    bool begun = false;
    qint64 announced = -1;
    http::Request request;
    request.url = url;
    request.accept = QByteArray(kDownloadAccept);
    request.userAgent = QByteArray("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
    request.cookies = true;
    request.limits = limits;
    request.bodySink = [&](const char* data, qsizetype size, qint64 expected) {
        // The first piece carries the announced length. A length above maxBytes ends the transfer
        // before anything is written or begin is called; an unknown length (-1) passes this check.
        if (!begun) {
            begun = true;
            announced = expected;
            if (expected > maxBytes) {
                stop = QStringLiteral("the file is larger than %1 bytes").arg(maxBytes);
                return false;
            }
            if (events.begin) events.begin(expected);
        }
        // Checked for each piece as well, for bodies that announce no length or a wrong one: with
        // maxBytes 1000 and 900 received, a 200-byte piece stops the transfer.
        if (result.received + size > maxBytes) {
            stop = QStringLiteral("the file is larger than %1 bytes").arg(maxBytes);
            return false;
        }
        if (out.write(data, size) != size) {
            const auto* file = qobject_cast<QFileDevice*>(&out);
            // A ResourceError on a file device is reported as a full disk; other devices and other
            // errors get the plain message.
            stop = file && file->error() == QFileDevice::ResourceError
                       ? QStringLiteral("the disk is full, cannot write the file: ") + out.errorString()
                       : QStringLiteral("cannot write the file: ") + out.errorString();
            return false;
        }
        result.received += size;
        if (events.work) events.work(result.received);
        return true;
    };
    const http::Exchange exchange = http::PerformOnce(request);
    // The sink's reason comes first, because it says more than the failure of the transfer it cut
    // short.
    if (!stop.isEmpty()) {
        result.error = stop;
        return result;
    }
    if (!exchange.ok) {
        result.error = FailureOf(exchange.result);
        return result;
    }
    // When a length was announced and the count differs, as with 800 of 1000 bytes, the transfer
    // ended early even if the exchange reports success.
    if (announced >= 0 && result.received != announced) {
        result.error = QStringLiteral("%1 of %2 bytes received").arg(result.received).arg(announced);
        return result;
    }
    if (!begun && events.begin) events.begin(0);  // an empty file: the events still run
    result.ok = true;
    return result;
}

}  // namespace velbrin::launcher
