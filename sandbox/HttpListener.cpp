#include "sandbox/HttpListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

namespace velbrin::sandbox {

namespace {

constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 32 * 1024 * 1024;
constexpr int kSocketTimeoutSeconds = 15;

void Sleep(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A TLS filter that makes each flight of the server wait one round trip: the first write after bytes
// came in stands for the client's flight crossing the network and the answer crossing back.
struct RoundTrip {
    const std::atomic<int>* rttMs = nullptr;  // the listener's, as it is now
    bool flightDue = false;
};

int RoundTripWrite(BIO* bio, const char* data, size_t size, size_t* written) {
    auto* trip = static_cast<RoundTrip*>(BIO_get_data(bio));
    if (trip->flightDue) {
        Sleep(*trip->rttMs);
        trip->flightDue = false;
    }
    const int ok = BIO_write_ex(BIO_next(bio), data, size, written);
    BIO_clear_retry_flags(bio);
    BIO_copy_next_retry(bio);
    return ok;
}

int RoundTripRead(BIO* bio, char* data, size_t size, size_t* read) {
    auto* trip = static_cast<RoundTrip*>(BIO_get_data(bio));
    const int ok = BIO_read_ex(BIO_next(bio), data, size, read);
    if (ok && *read > 0) trip->flightDue = true;
    BIO_clear_retry_flags(bio);
    BIO_copy_next_retry(bio);
    return ok;
}

long RoundTripCtrl(BIO* bio, int cmd, long num, void* ptr) {
    return BIO_next(bio) ? BIO_ctrl(BIO_next(bio), cmd, num, ptr) : 0;
}

int RoundTripDestroy(BIO* bio) {
    delete static_cast<RoundTrip*>(BIO_get_data(bio));
    BIO_set_data(bio, nullptr);
    return 1;
}

const BIO_METHOD* RoundTripMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_FILTER, "round trip");
        BIO_meth_set_write_ex(m, RoundTripWrite);
        BIO_meth_set_read_ex(m, RoundTripRead);
        BIO_meth_set_ctrl(m, RoundTripCtrl);
        BIO_meth_set_destroy(m, RoundTripDestroy);
        return m;
    }();
    return method;
}

// Puts the round-trip filter between the TLS layer and the socket.
void DelayFlights(SSL* ssl, int fd, const std::atomic<int>& rttMs) {
    BIO* socket = BIO_new_socket(fd, BIO_NOCLOSE);
    BIO* filter = BIO_new(RoundTripMethod());
    auto* trip = new RoundTrip;
    trip->rttMs = &rttMs;
    BIO_set_data(filter, trip);
    BIO_set_init(filter, 1);
    BIO_push(filter, socket);
    SSL_set_bio(ssl, filter, filter);
    SSL_set_num_tickets(ssl, 0);  // a TLS 1.3 ticket is a write of its own: it would cost a flight
}

// One accepted connection, plain or TLS. A plain connection waits one round trip before the first
// write after bytes came in (the TLS filter does the same below the TLS layer).
class Connection {
  public:
    Connection(int fd, SSL* ssl, const std::atomic<int>& rttMs) : fd_(fd), ssl_(ssl), rttMs_(rttMs) {}
    ~Connection() {
        if (ssl_) {
            SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
    }
    // Bytes read into buf, 0 at end of stream or on error.
    std::size_t read(char* buf, std::size_t size) {
        if (ssl_) {
            const int n = SSL_read(ssl_, buf, static_cast<int>(size));
            return n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        for (;;) {
            const ssize_t n = ::recv(fd_, buf, size, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) answerDue_ = true;
            return n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    }
    bool writeAll(const std::string& data) {
        if (answerDue_ && !ssl_) {
            Sleep(rttMs_);
            answerDue_ = false;
        }
        std::size_t sent = 0;
        while (sent < data.size()) {
            if (ssl_) {
                const int n = SSL_write(ssl_, data.data() + sent, static_cast<int>(data.size() - sent));
                if (n <= 0) return false;
                sent += static_cast<std::size_t>(n);
            } else {
                const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;
                sent += static_cast<std::size_t>(n);
            }
        }
        return true;
    }
    bool secure() const { return ssl_ != nullptr; }
    // Drops the TLS state without a close_notify, for a connection that must look cut.
    void abandon() {
        if (ssl_) SSL_set_quiet_shutdown(ssl_, 1);
    }

  private:
    int fd_;
    SSL* ssl_;
    const std::atomic<int>& rttMs_;  // the TLS filter waits for a TLS connection
    bool answerDue_ = false;
};

// Reads from the connection into `buffer` until it holds `need` bytes; false on end of stream.
bool Fill(Connection& conn, std::string& buffer, std::size_t need) {
    char chunk[16384];
    while (buffer.size() < need) {
        const std::size_t n = conn.read(chunk, sizeof chunk);
        if (n == 0) return false;
        buffer.append(chunk, n);
    }
    return true;
}

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

bool IsToken(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (c <= 32 || c >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", c)) return false;
    return true;
}

std::string Head(const Response& r, bool keepOpen) {
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " +
                      (r.reason.empty() ? std::string(ReasonPhrase(r.status)) : r.reason) + "\r\n";
    for (const auto& [name, value] : r.headers) out += name + ": " + value + "\r\n";
    if (!r.withoutLength) out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    out += keepOpen ? "\r\n" : "Connection: close\r\n\r\n";
    return out;
}

std::string Serialize(const Response& r, bool headOnly, bool keepOpen = false) {
    return headOnly ? Head(r, keepOpen) : Head(r, keepOpen) + r.body;
}

// A body in paced pieces, or cut short; false when the connection must look broken afterwards.
bool WriteBodyInPieces(Connection& conn, const Response& r, const std::atomic<bool>& stopping) {
    const std::size_t end = std::min(r.cutAfter, r.body.size());
    const std::size_t piece = std::max<std::size_t>(r.paceBytes, 1);
    for (std::size_t pos = 0; pos < end && !stopping; pos += piece) {
        if (!conn.writeAll(r.body.substr(pos, std::min(piece, end - pos)))) return false;
        if (r.paceMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(r.paceMs));
    }
    return end == r.body.size();
}

// The end of the line that starts at pos, reading more as needed; npos when it is cut or too long.
std::size_t LineEnd(Connection& conn, std::string& buffer, std::size_t pos) {
    std::size_t eol;
    while ((eol = buffer.find("\r\n", pos)) == std::string::npos) {
        if (buffer.size() - pos > 1024 || !Fill(conn, buffer, buffer.size() + 1)) return std::string::npos;
    }
    return eol;
}

// Reads a chunked body after the headers; false when it is cut or malformed. pos ends after the body and
// its trailers, where the next request of the connection starts.
bool ReadChunked(Connection& conn, std::string& buffer, std::size_t& pos, std::string& body) {
    for (;;) {
        const std::size_t eol = LineEnd(conn, buffer, pos);
        if (eol == std::string::npos) return false;
        const std::string sizeText = buffer.substr(pos, eol - pos);
        char* end = nullptr;
        const unsigned long size = std::strtoul(sizeText.c_str(), &end, 16);
        if (end == sizeText.c_str()) return false;
        pos = eol + 2;
        if (size == 0) {
            for (std::size_t trailer = LineEnd(conn, buffer, pos); trailer != pos;
                 trailer = LineEnd(conn, buffer, pos)) {
                if (trailer == std::string::npos) return false;
                pos = trailer + 2;  // trailers are read and left out
            }
            pos += 2;
            return true;
        }
        if (body.size() + size > kMaxBodyBytes) return false;
        if (!Fill(conn, buffer, pos + size + 2)) return false;
        body.append(buffer, pos, size);
        pos += size + 2;
    }
}

// Reads one request from the connection, answers it and drops its bytes from the buffer; false when the
// connection ends with it (the client asked to close, an answer only a close can end, a fault, a bad
// request, or no further request).
bool ServeOne(Connection& conn, int fd, std::string& buffer, std::uint64_t connection,
              const HttpListener::Handler& handler, const std::atomic<bool>& stopping) {
    auto fail = [&](int status) {
        conn.writeAll(Serialize(ErrorResponse(status, "BAD_REQUEST", ReasonPhrase(status)), false));
        return false;
    };

    std::size_t headerEnd;
    char chunk[16384];
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > kMaxHeaderBytes) return fail(431);
        const std::size_t n = conn.read(chunk, sizeof chunk);
        if (n == 0) return false;
        buffer.append(chunk, n);
    }

    RecordedRequest req;
    req.tls = conn.secure();
    req.connection = connection;
    const std::size_t lineEnd = buffer.find("\r\n");
    bool http10 = false;
    {
        const std::string line = buffer.substr(0, lineEnd);
        const std::size_t s1 = line.find(' ');
        const std::size_t s2 = line.rfind(' ');
        if (s1 == std::string::npos || s2 == s1 || line.compare(s2 + 1, 7, "HTTP/1.") != 0) return fail(400);
        http10 = line.compare(s2 + 1, 8, "HTTP/1.0") == 0;
        req.method = line.substr(0, s1);
        req.target = line.substr(s1 + 1, s2 - s1 - 1);
        if (!IsToken(req.method) || req.target.empty()) return fail(400);
        const std::size_t q = req.target.find('?');
        req.path = req.target.substr(0, q);
        req.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
    }
    for (std::size_t pos = lineEnd + 2; pos < headerEnd;) {
        const std::size_t eol = buffer.find("\r\n", pos);
        const std::string line = buffer.substr(pos, eol - pos);
        pos = eol + 2;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || !IsToken(line.substr(0, colon))) return fail(400);
        req.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
    }

    std::size_t requestEnd = headerEnd + 4;
    const auto transfer = req.header("Transfer-Encoding");
    const auto length = req.header("Content-Length");
    if (auto expect = req.header("Expect"); expect && strcasecmp(expect->c_str(), "100-continue") == 0)
        conn.writeAll("HTTP/1.1 100 Continue\r\n\r\n");
    if (transfer && strcasestr(transfer->c_str(), "chunked")) {
        if (!ReadChunked(conn, buffer, requestEnd, req.body)) return fail(400);
    } else if (length) {
        char* end = nullptr;
        const unsigned long long size = std::strtoull(length->c_str(), &end, 10);
        if (length->empty() || *end != '\0') return fail(400);
        if (size > kMaxBodyBytes) return fail(413);
        if (!Fill(conn, buffer, requestEnd + size)) return false;
        req.body = buffer.substr(requestEnd, size);
        requestEnd += size;
    }
    buffer.erase(0, requestEnd);
    const auto connectionHeader = req.header("Connection");
    const bool clientCloses =
        http10 || (connectionHeader && strcasestr(connectionHeader->c_str(), "close") != nullptr);

    const Response answer = handler(req);
    if (answer.drop) {
        conn.abandon();
        ::shutdown(fd, SHUT_RDWR);
        return false;
    }
    const bool streamed = answer.paceMs > 0 || answer.cutAfter < answer.body.size();
    const bool keepOpen = !clientCloses && !answer.withoutLength && !streamed;
    if (!streamed || req.method == "HEAD") {
        return conn.writeAll(Serialize(answer, req.method == "HEAD", keepOpen)) && keepOpen;
    }
    if (!conn.writeAll(Head(answer, false))) return false;
    if (!WriteBodyInPieces(conn, answer, stopping)) {
        conn.abandon();
        ::shutdown(fd, SHUT_RDWR);
    }
    return false;
}

}  // namespace

HttpListener::HttpListener(Handler handler, SSL_CTX* tls, int rttMs)
    : handler_(std::move(handler)), tls_(tls), rttMs_(std::max(rttMs, 0)) {}

HttpListener::~HttpListener() {
    stop();
}

bool HttpListener::start(std::uint16_t port) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return false;
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 64) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    port_ = ntohs(addr.sin_port);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    stopping_ = false;
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void HttpListener::stop() {
    if (listenFd_ < 0) return;
    stopping_ = true;
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
    if (acceptThread_.joinable()) acceptThread_.join();
    ::close(listenFd_);
    listenFd_ = -1;
    if (wakeFd_ >= 0) ::close(wakeFd_);
    wakeFd_ = -1;
    std::list<Worker> workers;
    {
        std::lock_guard guard(lock_);
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);  // wakes reads that wait for a client
        workers.swap(workers_);
    }
    for (auto& w : workers) w.thread.join();
}

void HttpListener::reapFinished() {
    std::list<Worker> finished;
    {
        std::lock_guard guard(lock_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            auto next = std::next(it);
            if (it->done->load()) finished.splice(finished.end(), workers_, it);
            it = next;
        }
    }
    for (auto& w : finished) w.thread.join();
}

void HttpListener::acceptLoop() {
    while (!stopping_) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int ready = ::poll(p, wakeFd_ >= 0 ? 2 : 1, 500);
        reapFinished();
        if (ready <= 0 || !(p[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        timeval tv{kSocketTimeoutSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto done = std::make_shared<std::atomic<bool>>(false);
        const std::uint64_t connection = ++accepted_;
        std::lock_guard guard(lock_);
        openFds_.insert(fd);
        workers_.push_back({std::thread([this, fd, done, connection] {
                                // TLS writes go through write(): a client that hung up must give
                                // EPIPE here, not a SIGPIPE that ends the whole test process.
                                sigset_t pipe;
                                sigemptyset(&pipe);
                                sigaddset(&pipe, SIGPIPE);
                                pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
                                serve(fd, connection);
                                {
                                    std::lock_guard g(lock_);
                                    openFds_.erase(fd);
                                }
                                ::close(fd);
                                done->store(true);
                            }),
                            done});
    }
}

void HttpListener::serve(int fd, std::uint64_t connection) {
    Sleep(rttMs_);  // the client's connect reaches us one round trip after it began
    SSL* ssl = nullptr;
    if (tls_) {
        ssl = SSL_new(tls_);
        if (!ssl) return;
        DelayFlights(ssl, fd, rttMs_);
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            return;  // a client that refuses our certificate, or a plain-text client
        }
    }
    Connection conn(fd, ssl, rttMs_);
    std::string buffer;
    while (!stopping_ && ServeOne(conn, fd, buffer, connection, handler_, stopping_)) {
    }
}

}  // namespace velbrin::sandbox
