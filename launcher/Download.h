#pragma once
// A download streamed to a device as it arrives, with the launcher's request settings, a size limit
// and progress events.
#include "api/HttpRequest.h"

#include <QString>
#include <functional>

class QIODevice;

namespace velbrin::launcher {

// The launcher's download request asks for web content like a browser does.
inline constexpr char kDownloadAccept[] = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";

struct DownloadEvents {
    std::function<void(qint64 expected)> begin;  // before the first byte; -1 when no length is announced
    std::function<void(qint64 received)> work;   // after each piece, the bytes so far
};

struct DownloadResult {
    bool ok = false;  // the whole body, as long as announced, is in the device
    QString error;    // why not
    qint64 received = 0;
};

// GETs `url` into `out` (open for writing). More than maxBytes, announced or received, is a failure; so
// is a transfer that outruns the limits.
DownloadResult DownloadToDevice(const QString& url, QIODevice& out, qint64 maxBytes,
                                const DownloadEvents& events = {}, const http::Limits& limits = {});

// The longest version answer read; a longer one is a failure.
inline constexpr qint64 kMaxVersionAnswerBytes = 4096;

// The version service's answer, asked as the program's GET asks (the Authorization and Cookie lines
// present and empty: the launcher holds no credentials), within the limits and kMaxVersionAnswerBytes;
// "Error: " and the reason when the request fails.
QString VersionAnswer(const QString& url, const http::Limits& limits);

}  // namespace velbrin::launcher
