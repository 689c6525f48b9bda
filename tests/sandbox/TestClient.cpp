/*
 * Sends HTTP requests through libcurl and gathers each answer's status, headers and body into an
 * Answer, and reads the first line a server sends to a raw socket request. Send makes a fresh easy
 * handle per request, while KeptClient holds one handle across calls so libcurl can reuse its
 * connection. Both go through SendOn, which resets the handle and installs the two callbacks that
 * fill the Answer. Get and SendJson only build a Request, adding the bearer and JSON content type,
 * then call Send.
 */
#include "tests/sandbox/TestClient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velbrin::sandbox::testing {

namespace {

// Returning the full size*count tells libcurl the chunk was taken; any smaller value would abort
// the transfer.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    static_cast<Answer*>(user)->body.append(data, size * count);
    return size * count;
}

// libcurl hands over one header line per call, still ending in CRLF, which is trimmed before the
// line is stored.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* answer = static_cast<Answer*>(user);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Restarting on each status line keeps only the last answer's headers, so after a redirect the
    // lines describe the final answer.
    if (line.rfind("HTTP/", 0) == 0) {  // a new answer begins (after a redirect or a 100)
        answer->statusLine = line;
        answer->headerLines.clear();
    } else if (!line.empty()) {
        // The blank line that ends a header block is skipped.
        answer->headerLines.push_back(line);
    }
    return size * count;
}

}  // namespace

std::string Answer::header(const std::string& name) const {
    for (const std::string& line : headerLines) {
        const auto colon = line.find(':');
        // The colon must sit exactly at name.size(), so "Connection" matches "connection: close"
        // (colon at 10) but not "Connection-X: y". Only leading spaces are stripped from the
        // value, so that line gives "close".
        if (colon == name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            return value;
        }
    }
    return {};
}

namespace {

CURL* NewHandle() {
    // The function-local static runs curl_global_init once, on the first handle created.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
    return curl_easy_init();
}

Answer SendOn(CURL* curl, const Request& request) {
    Answer answer;
    // Resetting clears the options of an earlier request on a kept handle while keeping its open
    // connections, so a GET after a POST does not resend the old body.
    curl_easy_reset(curl);
    curl_slist* headers = nullptr;
    for (const std::string& h : request.headers) headers = curl_slist_append(headers, h.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // An empty POST or PUT still gets a zero-length body set explicitly. The size is given so the
    // body is sent byte for byte, and libcurl reads request.body in place during perform.
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Bypassing every proxy from the environment makes loopback requests reach the sandbox
    // directly.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (!request.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.caFile.c_str());
    answer.curlCode = curl_easy_perform(curl);
    // status stays 0 when no answer arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_slist_free_all(headers);
    return answer;
}

}  // namespace

Answer Send(const Request& request) {
    CURL* curl = NewHandle();
    Answer answer = SendOn(curl, request);
    curl_easy_cleanup(curl);
    return answer;
}

KeptClient::KeptClient() : curl_(NewHandle()) {}

KeptClient::~KeptClient() {
    curl_easy_cleanup(curl_);
}

Answer KeptClient::send(const Request& request) {
    return SendOn(curl_, request);
}

Answer Get(const std::string& url, const std::string& bearer) {
    Request r;
    r.url = url;
    if (!bearer.empty()) r.headers.push_back("Authorization: Bearer " + bearer);
    return Send(r);
}

Answer SendJson(const std::string& method, const std::string& url, const std::string& body,
                const std::string& bearer) {
    Request r;
    r.method = method;
    r.url = url;
    r.body = body;
    r.headers.push_back("Content-Type: application/json; charset=utf-8");
    if (!bearer.empty()) r.headers.push_back("Authorization: Bearer " + bearer);
    return Send(r);
}

// Returns the text before the first CRLF, everything received if none came, or an empty string
// when the connect or send fails. MSG_NOSIGNAL turns a closed peer into an error return instead of
// a SIGPIPE.
std::string RawStatusLine(unsigned short port, const std::string& rawRequest) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string received;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, rawRequest.data(), rawRequest.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(rawRequest.size())) {
        char buf[4096];
        ssize_t n;
        // Reading stops at the first CRLF or when the server closes.
        while (received.find("\r\n") == std::string::npos && (n = ::recv(fd, buf, sizeof buf, 0)) > 0)
            received.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return received.substr(0, received.find("\r\n"));
}

}  // namespace velbrin::sandbox::testing
