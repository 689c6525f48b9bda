#pragma once
// The wire side: a loopback listener that reads one HTTP/1.1 request per connection (plain or TLS),
// hands it to a handler and writes the answer. One thread per connection.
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

    // tls may be null (plain HTTP); the listener does not own it.
    HttpListener(Handler handler, SSL_CTX* tls);
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    bool start(std::uint16_t port);  // binds 127.0.0.1
    void stop();                     // closes open connections and joins every thread
    std::uint16_t port() const { return port_; }
    bool stopping() const { return stopping_; }

  private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void acceptLoop();
    void serve(int fd);
    void reapFinished();

    Handler handler_;
    SSL_CTX* tls_;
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
