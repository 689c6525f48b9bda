#include "api/HttpRequest.h"

#include "api/FailedAnswer.h"
#include "api/HttpTransport.h"
#include "api/TrustedRoots.h"
#include "common/Endpoints.h"
#include "common/SessionCredentials.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <QStringDecoder>
#include <QUrl>
#include <mutex>

namespace velbrin::http {

namespace {

constexpr long ReadStallSeconds = 1000;  // no byte for this long ends the request
constexpr long MaxRedirects = 10;
constexpr int DefaultConnectTimeoutSeconds = 30;

struct CurlHeaders {
    curl_slist* list = nullptr;
    ~CurlHeaders() { curl_slist_free_all(list); }
    void add(const QByteArray& line) { list = curl_slist_append(list, line.constData()); }
};

// State the callbacks fill while one request runs.
struct Answer {
    CURL* handle = nullptr;
    const Request* request = nullptr;
    QByteArray body;
    QString statusLine;
    QStringList headerLines;
    QByteArray caFile;
    QString refusedRedirect;  // the other origin a request with a body was sent on to
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* answer = static_cast<Answer*>(user);
    const size_t bytes = size * count;
    if (!answer->request->bodySink) {
        answer->body.append(data, static_cast<qsizetype>(bytes));
        return bytes;
    }
    long status = 0;
    curl_easy_getinfo(answer->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return bytes;  // an error page is no part of the file
    curl_off_t expected = -1;
    curl_easy_getinfo(answer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    return answer->request->bodySink(data, static_cast<qsizetype>(bytes), expected) ? bytes : 0;
}

// Every answer of a redirect chain starts with its status line: keep only the last answer's lines.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* answer = static_cast<Answer*>(user);
    QByteArray line(data, static_cast<qsizetype>(size * count));
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    if (line.startsWith("HTTP/")) {
        answer->statusLine = QString::fromLatin1(line);
        answer->headerLines.clear();
    } else if (!line.isEmpty()) {
        answer->headerLines.append(QString::fromLatin1(line));
    }
    return size * count;
}

// libcurl asks this about once a second and after every piece: a false keepGoing ends the transfer.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* answer = static_cast<const Answer*>(user);
    return answer->request->limits.keepGoing() ? 0 : 1;
}

// Scheme, host and port, the port spelled out.
QString OriginOf(const QString& url) {
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    const int port = u.port(scheme == QLatin1String("https")  ? 443
                            : scheme == QLatin1String("http") ? 80
                                                              : -1);
    return scheme + QStringLiteral("://") + u.host(QUrl::FullyEncoded).toLower() + QLatin1Char(':') +
           QString::number(port);
}

// Before each request of a redirect chain goes out: a request with a body (a sign-in's password, an
// alert) goes to the origin it was addressed to and no other, since 307 and 308 carry the body along.
int OnPrerequest(void* user, char*, char*, int, int) {
    auto* answer = static_cast<Answer*>(user);
    const char* effective = nullptr;
    curl_easy_getinfo(answer->handle, CURLINFO_EFFECTIVE_URL, &effective);
    const QString target = QString::fromUtf8(effective ? effective : "");
    if (OriginOf(target) == OriginOf(answer->request->url)) return CURL_PREREQFUNC_OK;
    answer->refusedRedirect = OriginOf(target);
    return CURL_PREREQFUNC_ABORT;
}

// Verifies against the process-wide roots instead of a bundle parsed for this one request.
CURLcode OnSslContext(CURL*, void* sslContext, void* user) {
    const auto* answer = static_cast<const Answer*>(user);
    X509_STORE* roots = TrustedRoots(answer->caFile);
    if (!roots) return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslContext), roots);  // the context takes our reference
    return CURLE_OK;
}

bool HasLineBreak(const QString& value) {
    return value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')) || value.contains(QChar(0));
}

// "Name: value"; an empty value needs curl's "Name;" form, or the line would be dropped.
QByteArray HeaderLine(const char* name, const QString& value) {
    if (value.isEmpty()) return QByteArray(name) + ';';
    return QByteArray(name) + ": " + value.toUtf8();
}

QByteArray BodyBytes(const QString& json) {
    QString text = json;
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text.toUtf8();
}

Exchange Failure(const QString& message) {
    Exchange e;
    e.result = FailedAnswer(message);
    return e;
}

}  // namespace

void EnsureCurlInitialized() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QStringList ExtraHeaderLines(const Request& request) {
    QStringList lines;
    if (request.authorization) lines.append(QStringLiteral("Authorization: ") + *request.authorization);
    if (request.cookie) lines.append(QStringLiteral("Cookie: ") + *request.cookie);
    return lines;
}

QString LoggableHeaderLine(const QString& line) {
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0) return line;
    const QString name = line.left(colon).trimmed();
    const bool credential = name.compare(QLatin1String("Authorization"), Qt::CaseInsensitive) == 0 ||
                            name.compare(QLatin1String("Cookie"), Qt::CaseInsensitive) == 0 ||
                            name.compare(QLatin1String("Set-Cookie"), Qt::CaseInsensitive) == 0;
    if (!credential) return line;
    return line.left(colon) + QStringLiteral(": ") + MaskSecret(line.mid(colon + 1).trimmed());
}

QString DecodeBody(const QByteArray& body, const QString& contentType) {
    QString charset;
    for (const QString& part : contentType.split(QLatin1Char(';'))) {
        const QString p = part.trimmed();
        if (p.startsWith(QLatin1String("charset="), Qt::CaseInsensitive)) {
            charset = p.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith(QLatin1Char('"')) &&
                charset.endsWith(QLatin1Char('"')))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    if (charset.isEmpty() || charset.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0 ||
        charset.compare(QLatin1String("utf8"), Qt::CaseInsensitive) == 0)
        return QString::fromUtf8(body);
    QStringDecoder decoder(charset.toLatin1().constData());  // a byte-order mark here marks the order only
    if (!decoder.isValid()) return QString::fromUtf8(body);
    return decoder.decode(body);
}

namespace {

// Failures that mean the connection broke before an answer came; on a kept connection, the server had
// closed it.
bool ConnectionLost(CURLcode rc) {
    return rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR || rc == CURLE_GOT_NOTHING;
}

struct Attempt {
    Exchange exchange;
    bool keptConnectionLost = false;  // it failed on a connection made before this request
};

// Configures the handle for the request, performs it and reads the answer. The handle is reset first,
// so a reused handle keeps only its connection cache.
Attempt PerformOn(CURL* handle, const Request& request, bool freshConnect = false) {
    EnsureCurlInitialized();
    if (!handle) return {Failure(QStringLiteral("cannot create an HTTP client"))};
    // A line break in a captured value would smuggle further header lines into the request.
    if ((request.authorization && HasLineBreak(*request.authorization)) ||
        (request.cookie && HasLineBreak(*request.cookie)))
        return {Failure(QStringLiteral("a credential value contains a line break"))};

    const Endpoints endpoints = CurrentEndpoints();
    curl_easy_reset(handle);

    CurlHeaders headers;
    headers.add("Accept: " + request.accept.value_or("*/*"));
    headers.add("Content-Type: application/json; charset=utf-8");
    headers.add("User-Agent: " + request.userAgent.value_or(ApiUserAgent));
    headers.add("Expect:");  // no 100-continue round trip before a body
    if (request.authorization) headers.add(HeaderLine("Authorization", *request.authorization));
    if (request.cookie) headers.add(HeaderLine("Cookie", *request.cookie));

    Answer answer;
    answer.handle = handle;
    answer.request = &request;
    answer.caFile = endpoints.CaFile.toLocal8Bit();
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray url = request.url.toUtf8();
    const QByteArray body = request.jsonBody ? BodyBytes(*request.jsonBody) : QByteArray();
    const long connectTimeout =
        endpoints.ConnectTimeoutSeconds > 0 ? endpoints.ConnectTimeoutSeconds : DefaultConnectTimeoutSeconds;

    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // A request that starts on https never goes on over plain http: a redirect there would carry its body
    // (a sign-in's password with a 307 or 308) and its credentials in clear.
    const bool secure = request.url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, MaxRedirects);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connectTimeout);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT,
                     request.limits.minBytesPerSecond > 0 ? request.limits.minBytesPerSecond : 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                     request.limits.stallSeconds > 0 ? request.limits.stallSeconds : ReadStallSeconds);
    if (request.limits.deadlineSeconds > 0)
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, request.limits.deadlineSeconds);
    if (request.limits.keepGoing) {
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &answer);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }
    curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);  // the roots come from OnSslContext
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &answer);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &answer);
    if (request.cookies) curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");  // cookie engine, no file
    if (request.jsonBody) {
        curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, OnPrerequest);
        curl_easy_setopt(handle, CURLOPT_PREREQDATA, &answer);
    }
    if (freshConnect) curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    switch (request.method) {
        case Method::Get:
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
            break;
        case Method::Post:
        case Method::Put:
            if (request.method == Method::Put) curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PUT");
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.constData());
            break;
    }

    const CURLcode rc = curl_easy_perform(handle);
    // Nothing of this request may outlive it on a reused handle.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);

    if (!answer.refusedRedirect.isEmpty())
        return {Failure(QStringLiteral("a redirect to another host was refused for a request with a body: ") +
                        answer.refusedRedirect)};
    if (rc != CURLE_OK) {
        long newConnections = 0;
        curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &newConnections);
        return {Failure(QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(rc))),
                ConnectionLost(rc) && newConnections == 0};
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        Exchange e = Failure(answer.statusLine.isEmpty() ? QStringLiteral("HTTP status %1").arg(status)
                                                         : answer.statusLine);
        e.status = status;
        e.statusLine = answer.statusLine;
        e.headerLines = answer.headerLines;
        return {e};
    }
    const char* contentType = nullptr;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &contentType);
    Exchange e;
    e.ok = true;
    e.status = status;
    e.result = DecodeBody(answer.body, contentType ? QString::fromLatin1(contentType) : QString());
    e.statusLine = answer.statusLine;
    e.headerLines = answer.headerLines;
    return {e};
}

// A request on a handle that keeps its connections: one more try on a new connection when the kept one
// turned out closed (the server ends idle connections when it likes).
Exchange PerformKeeping(CURL* handle, const Request& request) {
    Attempt first = PerformOn(handle, request);
    if (!first.keptConnectionLost) return first.exchange;
    return PerformOn(handle, request, true).exchange;
}

// The calling thread's kept handle, made for one set of trusted roots: a change of the CA file closes
// its connections, which were verified against the old roots.
struct KeptHandle {
    CURL* curl = nullptr;
    QByteArray caFile;
    KeptHandle() = default;
    KeptHandle(const KeptHandle&) = delete;
    KeptHandle& operator=(const KeptHandle&) = delete;
    ~KeptHandle() { drop(); }
    void drop() {
        if (curl) curl_easy_cleanup(curl);
        curl = nullptr;
    }
    CURL* forRoots(const QByteArray& roots) {
        if (curl && caFile != roots) drop();
        if (!curl) {
            EnsureCurlInitialized();
            curl = curl_easy_init();
            caFile = roots;
        }
        return curl;
    }
};

thread_local KeptHandle t_keptHandle;

}  // namespace

Exchange PerformOnce(const Request& request) {
    EnsureCurlInitialized();
    CURL* handle = curl_easy_init();
    Exchange e = PerformOn(handle, request).exchange;
    if (handle) curl_easy_cleanup(handle);
    return e;
}

Exchange Perform(const Request& request) {
    const Endpoints endpoints = CurrentEndpoints();
    if (!endpoints.ReuseConnections) {
        t_keptHandle.drop();  // the setting went off: its connections go too
        return PerformOnce(request);
    }
    if (request.cookies) return PerformOnce(request);
    return PerformKeeping(t_keptHandle.forRoots(endpoints.CaFile.toLocal8Bit()), request);
}

struct ReusedHandle::Handle {
    CURL* curl = nullptr;
};

ReusedHandle::ReusedHandle() : handle_(std::make_unique<Handle>()) {
    EnsureCurlInitialized();
    handle_->curl = curl_easy_init();
}

ReusedHandle::~ReusedHandle() {
    if (handle_->curl) curl_easy_cleanup(handle_->curl);
}

Exchange ReusedHandle::perform(const Request& request) {
    return PerformKeeping(handle_->curl, request);
}

}  // namespace velbrin::http
