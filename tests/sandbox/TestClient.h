#pragma once
// A small libcurl client for the sandbox tests: one request, everything about the answer kept.
#include <string>
#include <utility>
#include <vector>

namespace velbrin::sandbox::testing {

struct Answer {
    int curlCode = 0;        // CURLE_OK (0) when an answer came
    std::string statusLine;  // "HTTP/1.1 401 Unauthorized" (of the last answer after redirects)
    long status = 0;
    std::vector<std::string> headerLines;  // of the last answer
    std::string body;
    std::string header(const std::string& name) const;  // first header of the last answer, "" when none
};

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;  // "Name: value" lines
    std::string body;
    std::string caFile;  // trusted CA for https
    bool followRedirects = false;
};

Answer Send(const Request& request);

// One client handle for several requests: it keeps its connection when the server lets it.
class KeptClient {
  public:
    KeptClient();
    ~KeptClient();
    KeptClient(const KeptClient&) = delete;
    KeptClient& operator=(const KeptClient&) = delete;
    Answer send(const Request& request);

  private:
    void* curl_;
};
Answer Get(const std::string& url, const std::string& bearer = "");
Answer SendJson(const std::string& method, const std::string& url, const std::string& body,
                const std::string& bearer = "");

// The first line a server answers to a raw request sent over a plain socket.
std::string RawStatusLine(unsigned short port, const std::string& rawRequest);

}  // namespace velbrin::sandbox::testing
