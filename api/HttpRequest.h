#pragma once
// One HTTP exchange on a libcurl easy handle. The request members are thin wrappers over this;
// the benchmark also drives it on a reused handle to measure what the fresh handle costs.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace velbrin::http {

enum class Method { Get, Post, Put };

// How long an exchange may run. The program's own requests keep the long read timeout; a caller that
// must not hang (the launcher) sets shorter limits.
struct Limits {
    long stallSeconds = 0;       // no byte for this long ends the transfer; 0: 1000 s
    long minBytesPerSecond = 0;  // slower than this on average for stallSeconds ends it; 0: 1 byte/s
    long deadlineSeconds = 0;    // the whole exchange ends after this long; 0: no limit
    // Asked while the transfer runs (also while it waits for bytes); false ends it as a failure.
    std::function<bool()> keepGoing;
};

struct Request {
    Method method = Method::Get;
    QString url;
    std::optional<QString> authorization;  // no Authorization line when absent
    std::optional<QString> cookie;         // no Cookie line when absent
    std::optional<QString> jsonBody;       // sent as UTF-8 without a byte-order mark
    std::optional<QByteArray> accept;      // the Accept value instead of "*/*"
    std::optional<QByteArray> userAgent;   // the User-Agent value instead of ApiUserAgent
    bool cookies = false;                  // cookies set along a redirect chain go back to the server
    // Receives the body piece by piece instead of collecting it into the result (a file download):
    // `expected` is the announced length, -1 when none. Bodies of error answers never reach it.
    // Returning false ends the transfer as a failure.
    std::function<bool(const char* data, qsizetype size, qint64 expected)> bodySink;
    Limits limits;
};

struct Exchange {
    bool ok = false;          // a 2xx answer was read whole
    long status = 0;          // the final answer's status code; 0 when no answer came
    QString result;           // the decoded body, or "Error: " + the failure
    QString statusLine;       // the final answer's status line, without CR LF
    QStringList headerLines;  // the final answer's header lines, in order, without the status line
};

// The Authorization and Cookie lines exactly as sent, in order ("Name: value"; values not masked).
QStringList ExtraHeaderLines(const Request& request);

// curl_global_init, once per process.
void EnsureCurlInitialized();

// A fresh handle for exactly this request, freed before returning.
Exchange PerformOnce(const Request& request);

// The ad-centre requests: a fresh handle each, or, with Endpoints::ReuseConnections on, the calling
// thread's kept handle, which holds one connection per host. A kept connection that the server dropped
// is tried once more on a new one. A request with the cookie engine always gets a fresh handle, so no
// cookie outlives it; credentials go with each request as before.
Exchange Perform(const Request& request);

// One handle kept for several exchanges: it is reset before each, so it keeps only its connection
// cache (what the threads' kept handles are; the benchmark also drives one directly).
class ReusedHandle {
  public:
    ReusedHandle();
    ~ReusedHandle();
    ReusedHandle(const ReusedHandle&) = delete;
    ReusedHandle& operator=(const ReusedHandle&) = delete;
    Exchange perform(const Request& request);

  private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

// A header line for the log: credential values (Authorization, Cookie, Set-Cookie) masked.
QString LoggableHeaderLine(const QString& line);

// Decodes an answer body by the charset its Content-Type declares; UTF-8 when none or unknown.
QString DecodeBody(const QByteArray& body, const QString& contentType);

}  // namespace velbrin::http
