#pragma once
// The wire side: a loopback listener that reads HTTP/1.1 requests (plain or TLS), hands each to a handler
// and writes its answer; a connection stays open for the next request unless either side says close.
// One thread per connection. With a round trip set, the connection's set-up, every TLS flight and every
// answer cost one round trip, as on a distant network.
#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "sandbox/Http.h"

namespace velbrin::sandbox {

class HttpListener {
  public:
    using Handler = std::function<Response(RecordedRequest&)>;

    // tls may be null (plain HTTP); the listener does not own it. rttMs: the simulated round trip.
    HttpListener(Handler handler, SSL_CTX* tls, int rttMs = 0);
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    bool start(std::uint16_t port);  // binds 127.0.0.1
    void stop();                     // closes open connections and joins every thread
    std::uint16_t port() const { return port_; }
    std::uint64_t connectionsAccepted() const { return accepted_; }
    void setRoundTrip(int ms) { rttMs_ = ms > 0 ? ms : 0; }  // also for the open connections
    bool stopping() const { return stopping_; }

  private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void acceptLoop();
    void serve(int fd, std::uint64_t connection);
    void reapFinished();

    Handler handler_;
    SSL_CTX* tls_;
    std::atomic<int> rttMs_;
    std::atomic<std::uint64_t> accepted_{0};
    int listenFd_ = -1;
    int wakeFd_ = -1;  // eventfd that ends the accept loop's wait at stop
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    std::mutex lock_;
    std::list<Worker> workers_;
    std::set<int> openFds_;
};

}  // namespace velbrin::sandbox
