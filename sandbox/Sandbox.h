#pragma once
// The sandbox ad centre: a small HTTP/HTTPS server on loopback that plays every outside service the
// program talks to. Tests start it in-process; velbrin-sandbox runs it alone. It shares no code with
// the program's engine: it is the other side of the wire.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velbrin::sandbox {

struct RecordedRequest {
    std::string method;   // "GET", "PUT", ...
    std::string target;   // as on the request line: path and query, undecoded
    std::string path;     // target before '?'
    std::string query;    // target after '?', undecoded ("" when none)
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received, values untrimmed of inner text
    std::string body;     // raw bytes
    bool tls = false;
    // First header with this name (case-insensitive).
    std::optional<std::string> header(const std::string& name) const;
    // Raw header lines as received ("Name: value"), in order.
    std::vector<std::string> headerLines() const;
};

// Faults applied to requests whose path starts with pathPrefix ("" = every path), for `count`
// requests (-1 = until cleared).
struct Faults {
    std::string pathPrefix;
    int count = -1;
    int latencyMs = 0;          // delay before answering
    int status = 0;             // answer this status instead (0 = no status fault)
    std::string reason;         // its reason phrase ("" = the standard one)
    bool malformedBody = false; // answer 200 with a body that is not JSON
    bool dropConnection = false;// close the connection without answering
};

struct Options {
    std::uint16_t port = 0;      // 0 = pick a free port
    std::uint64_t seed = 1;      // the seeded account and market are deterministic from it
    std::string certFile;        // PEM server certificate; with keyFile, the server speaks HTTPS
    std::string keyFile;
    int tokenLifetimeSeconds = 3600;
};

class Server {
public:
    explicit Server(Options options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool start();   // binds 127.0.0.1; false when it cannot listen
    void stop();
    std::uint16_t port() const;
    std::string baseUrl() const;  // "http://127.0.0.1:PORT" or "https://localhost:PORT"

    std::vector<RecordedRequest> requests() const;
    void clearRequests();
    void setFaults(const Faults& faults);  // replaces the active faults
    void clearFaults();

    struct Impl;
private:
    std::unique_ptr<Impl> impl_;
};

// A certificate authority made at test time, with a server certificate for "localhost" and 127.0.0.1.
struct TestCertificates {
    std::string dir;        // temporary folder holding the files below
    std::string caFile;     // the CA certificate (PEM) clients trust
    std::string certFile;   // server certificate signed by the CA
    std::string keyFile;    // its private key
};
// Makes a fresh CA and server certificate in a new temporary folder; throws std::runtime_error on failure.
TestCertificates MakeTestCertificates();

}  // namespace velbrin::sandbox
